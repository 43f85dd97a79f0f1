#include "file_uploads.h"

#include "../gobject_ptr.h"
#include "file_dates.h"
#include "user_scripts.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// In the page's own world, before its scripts: the dates the shell hands over (in an event only
// this script listens for, so pages get no global) are given to the next chosen files, in their
// order, before any of the page's input or change listeners reads them. A page may send the
// event too; it can only misdate its own files.
constexpr const char* dates_script = R"js((() => {
  let dates = [];
  addEventListener("orvel-upload-dates", event => {
    try { dates = JSON.parse(event.detail); } catch { dates = []; }
  }, true);
  const date = event => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || input.type !== "file" || !input.files) return;
    if (!Array.isArray(dates) || input.files.length !== dates.length) return;
    [...input.files].forEach((file, i) =>
      Object.defineProperty(file, "lastModified", { value: dates[i], configurable: true }));
    if (event.type === "change") dates = [];
  };
  addEventListener("input", date, true);
  addEventListener("change", date, true);
})();)js";

// One open file chooser and the page's request waiting for it.
struct Choice {
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitFileChooserRequest> request;
    GObjectPtr<GtkFileChooserNative> chooser;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* choice = static_cast<Choice*>(data);
    std::vector<std::string> paths;
    std::string dates;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next) {
            GObjectPtr<GFile> file(G_FILE(item->data));
            GCharPtr path(g_file_get_path(file.get()));
            if (!path)
                continue; // not a local file: WebKit could not read it either
            paths.emplace_back(path.get());
            GObjectPtr<GFileInfo> info(g_file_query_info(
                file.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
                G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
            dates += (dates.empty() ? "" : ",") + std::to_string(modified_ms(info.get()));
        }
        g_slist_free(files);
    }
    if (paths.empty()) {
        webkit_file_chooser_request_cancel(choice->request.get());
    } else {
        // Handed over first: the page's input and change events follow the selection.
        tell_page_script(choice->view.get(), "orvel-upload-dates", "[" + dates + "]");
        std::vector<const char*> list;
        list.reserve(paths.size() + 1);
        for (const auto& path : paths)
            list.push_back(path.c_str());
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(choice->request.get(), list.data());
    }
    // Freed once the dialog's signal emission is over.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, choice,
        [](gpointer data) { delete static_cast<Choice*>(data); });
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
    const bool several = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    auto* choice = new Choice{
        GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))),
        GObjectPtr<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))),
        GObjectPtr<GtkFileChooserNative>(
            gtk_file_chooser_native_new(several ? "Select Files" : "Select File",
                                        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr))};
    auto* chooser = GTK_FILE_CHOOSER(choice->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(choice->chooser.get()), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, several);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(chooser, filter);
    g_signal_connect(choice->chooser.get(), "response", G_CALLBACK(on_response), choice);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(choice->chooser.get()));
    return TRUE;
}

} // namespace

void choose_uploads_with_their_dates(WebKitWebView* view) {
    run_at_document_start(view, dates_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

} // namespace platform
