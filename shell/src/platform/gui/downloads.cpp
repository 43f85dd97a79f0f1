#include "downloads.h"

#include "../gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {
namespace {

// One open save dialog and the download waiting for it.
struct SaveRequest {
    GObjectPtr<WebKitDownload> download;
    GObjectPtr<GtkFileChooserNative> chooser;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* request = static_cast<SaveRequest*>(data);
    WebKitDownload* download = request->download.get();
    GObjectPtr<GFile> file(response == GTK_RESPONSE_ACCEPT
                               ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))
                               : nullptr);
    if (file) {
        // The dialog has asked before replacing a file; without it nothing is overwritten.
        webkit_download_set_allow_overwrite(download, TRUE);
        GCharPtr uri(g_file_get_uri(file.get()));
        webkit_download_set_destination(download, uri.get());
    } else {
        webkit_download_cancel(download); // nothing is written
    }
    // Freed once the dialog's signal emission is over.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, request,
        [](gpointer data) { delete static_cast<SaveRequest*>(data); });
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    auto* request =
        new SaveRequest{GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))),
                        GObjectPtr<GtkFileChooserNative>(gtk_file_chooser_native_new(
                            "Save File", GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                            GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr))};
    auto* chooser = GTK_FILE_CHOOSER(request->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(request->chooser.get()), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
    // WebKit's suggestion is a bare file name already; keep only its last part regardless.
    GCharPtr name(
        g_path_get_basename(suggested_name && *suggested_name ? suggested_name : "download"));
    gtk_file_chooser_set_current_name(chooser, name.get());
    g_signal_connect(request->chooser.get(), "response", G_CALLBACK(on_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(request->chooser.get()));
    return TRUE; // decided later, in on_response
}

} // namespace

void ask_where_to_save_downloads() {
    g_signal_connect(webkit_web_context_get_default(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         g_signal_connect(download, "decide-destination",
                                          G_CALLBACK(decide_destination), nullptr);
                     }),
                     nullptr);
}

} // namespace platform
