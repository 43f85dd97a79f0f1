#define G_LOG_DOMAIN "orvel-file-uploads"

#include "file_uploads.h"

#include "../gobject_ptr.h"
#include "connections.h"
#include "file_dates.h"
#include "user_scripts.h"
#include "window_of.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr const char* choice_key = "orvel-file-choice";
constexpr const char* world = shell_world;

// In the shell's world, before the page's own listeners: the files the user has just chosen
// in the app's page are given again with their real dates (a File made from a File shares its
// content), before any of the page's input or change listeners reads them. Only files of the
// names and sizes chosen are dated, and the dates go with the change that follows: a chooser
// of a frame's input leaves nothing for the app's.
constexpr const char* world_script = R"js(
globalThis.chosenDates = null;
const dateChosen = event => {
  const input = event.target, chosen = chosenDates;
  if (!chosen || !(input instanceof HTMLInputElement) || input.type !== "file") return;
  if (event.type === "change") chosenDates = null;
  const files = [...input.files];
  if (files.length !== chosen.length ||
      files.some((f, i) => f.name !== chosen[i].name || f.size !== chosen[i].size) ||
      files.every((f, i) => f.lastModified === chosen[i].modified)) return;
  const data = new DataTransfer();
  files.forEach((f, i) => data.items.add(
      new File([f], f.name, {type: f.type, lastModified: chosen[i].modified})));
  input.files = data.files;
};
addEventListener("input", dateChosen, true);
addEventListener("change", dateChosen, true);)js";

// One open file chooser and the page's request waiting for it; held by the view, so it goes
// with it if the window closes first.
struct Choice {
    GWeakPtr<WebKitWebView> view;
    GObjectPtr<WebKitFileChooserRequest> request;
    GObjectPtr<GtkFileChooserNative> chooser;
    std::vector<GObjectPtr<GFile>> files;
    size_t next = 0;
    GVariantBuilder chosen;
    GObjectPtr<GCancellable> lookups{g_cancellable_new()};
    Connections connections{this};
    explicit Choice(WebKitWebView* view) : view(view) {
        g_variant_builder_init(&chosen, G_VARIANT_TYPE("a{sv}"));
    }
    ~Choice() {
        g_cancellable_cancel(lookups.get()); // a lookup under way ends without its choice
        g_variant_builder_clear(&chosen);
    }
};

// Done with `view`'s choice: freed once the signal emission under way is over.
void end_choice(WebKitWebView* view) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer view) {
            g_object_set_data(G_OBJECT(view), choice_key, nullptr);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
}

void date_next(Choice* choice);

void on_info(GObject* file, GAsyncResult* result, gpointer data) {
    GErrorPtr error;
    GObjectPtr<GFileInfo> info(g_file_query_info_finish(G_FILE(file), result, out(error)));
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // the choice went with its window
    auto* choice = static_cast<Choice*>(data);
    if (!info)
        g_debug("a chosen file could not be looked up: %s", error->message);
    GCharPtr name(g_file_get_basename(G_FILE(file)));
    GVariantDict entry;
    g_variant_dict_init(&entry, nullptr);
    g_variant_dict_insert(&entry, "name", "s", name.get());
    g_variant_dict_insert(&entry, "size", "d",
                          info ? double(g_file_info_get_size(info.get())) : -1.0);
    g_variant_dict_insert(&entry, "modified", "d", double(modified_ms(info.get())));
    const std::string index = std::to_string(choice->next - 1);
    g_variant_builder_add(&choice->chosen, "{sv}", index.c_str(), g_variant_dict_end(&entry));
    date_next(choice);
}

// The chosen files' dates, looked up off the UI thread one after the other, then the files.
void date_next(Choice* choice) {
    auto view = choice->view.get();
    if (!view)
        return;
    if (choice->next < choice->files.size()) {
        g_file_query_info_async(
            choice->files[choice->next++].get(),
            G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_TIME_MODIFIED
                                           "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
            G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, choice->lookups.get(), on_info, choice);
        return;
    }
    // Handed over first: the page's input and change events follow the selection.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "chosen", g_variant_builder_end(&choice->chosen));
    call_in_page(view.get(), "chosenDates = Object.values(chosen);", g_variant_dict_end(&arguments),
                 world);
    std::vector<GCharPtr> paths;
    std::vector<const char*> list;
    for (const auto& file : choice->files) {
        paths.emplace_back(g_file_get_path(file.get()));
        list.push_back(paths.back().get());
    }
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(choice->request.get(), list.data());
    end_choice(view.get());
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* choice = static_cast<Choice*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next) {
            GObjectPtr<GFile> file(G_FILE(item->data));
            if (GCharPtr path{g_file_get_path(file.get())}) // local: WebKit reads only these
                choice->files.push_back(std::move(file));
        }
        g_slist_free(files);
    }
    if (!choice->files.empty()) {
        date_next(choice);
        return;
    }
    webkit_file_chooser_request_cancel(choice->request.get());
    if (auto view = choice->view.get())
        end_choice(view.get());
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
    const bool several = webkit_file_chooser_request_get_select_multiple(request);
    auto* choice = new Choice(view);
    choice->request = ref(request);
    choice->chooser.reset(gtk_file_chooser_native_new(
        several ? "Select Files" : "Select File", window_of(GTK_WIDGET(view)),
        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    g_object_set_data_full(G_OBJECT(view), choice_key, choice,
                           [](gpointer choice) { delete static_cast<Choice*>(choice); });
    auto* chooser = GTK_FILE_CHOOSER(choice->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(choice->chooser.get()), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, several);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(chooser, filter);
    choice->connections.connect(choice->chooser.get(), "response", G_CALLBACK(on_response));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(choice->chooser.get()));
    return TRUE;
}

} // namespace

void choose_uploads_with_their_dates(WebKitWebView* view) {
    run_at_document_start(view, world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

} // namespace platform
