#include "downloads.h"

#include "../file_names.h"
#include "../gobject_ptr.h"
#include "connections.h"
#include "download_notice.h"
#include "user_activation.h"
#include "web_data.h"
#include "window_of.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace platform {
namespace {

// WebKit writes a download to its name with this suffix and renames it once complete, so no
// half-written file ever has the name the user chose. The name must leave room for it.
constexpr std::string_view partial_suffix = ".wkdownload";

constexpr const char* failed_key = "orvel-failed";

// Downloads that have a destination and have not finished or failed.
std::vector<GObjectPtr<WebKitDownload>>& unfinished() {
    static std::vector<GObjectPtr<WebKitDownload>> downloads;
    return downloads;
}

void forget(WebKitDownload* download) {
    std::erase_if(unfinished(), [download](const auto& d) { return d.get() == download; });
}

// The save dialog on screen, if any.
bool& dialog_open() {
    static bool open = false;
    return open;
}

// One open save dialog and the download waiting for it.
struct SaveRequest {
    GObjectPtr<WebKitDownload> download;
    GObjectPtr<GtkFileChooserNative> chooser;
    Connections connections{this};
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* request = static_cast<SaveRequest*>(data);
    dialog_open() = false;
    WebKitDownload* download = request->download.get();
    GObjectPtr<GFile> file(response == GTK_RESPONSE_ACCEPT
                               ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))
                               : nullptr);
    if (file) {
        // The dialog has asked before replacing a file; without it nothing is overwritten.
        webkit_download_set_allow_overwrite(download, TRUE);
        GCharPtr uri(g_file_get_uri(file.get()));
        webkit_download_set_destination(download, uri.get());
        unfinished().emplace_back(ref(download));
    } else {
        webkit_download_cancel(download); // nothing is written
    }
    // Freed once the dialog's signal emission is over.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, request,
        [](gpointer data) { delete static_cast<SaveRequest*>(data); });
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    if (dialog_open()) {
        webkit_download_cancel(download); // asks nothing, writes nothing
        return TRUE;
    }
    dialog_open() = true;
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* request =
        new SaveRequest{ref(download), GObjectPtr<GtkFileChooserNative>(gtk_file_chooser_native_new(
                                           "Save File", window_of(GTK_WIDGET(view)),
                                           GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr))};
    auto* chooser = GTK_FILE_CHOOSER(request->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(request->chooser.get()), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
    // WebKit's suggestion is a bare file name already; keep only its last part regardless, and
    // no more of it than a file system takes.
    GCharPtr name(
        g_path_get_basename(suggested_name && *suggested_name ? suggested_name : "download"));
    gtk_file_chooser_set_current_name(
        chooser,
        shorten_file_name(name.get(), max_file_name_bytes - partial_suffix.size()).c_str());
    request->connections.connect(request->chooser.get(), "response", G_CALLBACK(on_response));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(request->chooser.get()));
    return TRUE; // decided later, in on_response
}

// A download that could not be written (no permission, a full disk, a vanished folder) is
// reported on the window; one the user cancelled is not.
void on_failed(WebKitDownload* download, GError* error, gpointer) {
    forget(download);
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return;
    WebKitWebView* view = webkit_download_get_web_view(download);
    const char* destination = webkit_download_get_destination(download);
    GCharPtr path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
    GCharPtr name(path ? g_filename_display_basename(path.get()) : g_strdup("the download"));
    GtkWidget* dialog = gtk_message_dialog_new(
        window_of(GTK_WIDGET(view)), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
        GTK_BUTTONS_CLOSE, "Could not save \u201c%s\u201d", name.get());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", error->message);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// Emitted after "failed" too: only a saved file is told.
void on_finished(WebKitDownload* download, gpointer) {
    forget(download);
    if (g_object_get_data(G_OBJECT(download), failed_key))
        return;
    const char* destination = webkit_download_get_destination(download);
    const GCharPtr path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
    if (path)
        tell_download_finished(path.get());
}

IsAppsOwn& is_apps_own_check() {
    static IsAppsOwn check;
    return check;
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    WebKitWebView* view = webkit_download_get_web_view(download);
    // Another origin's needs the user: its own request was theirs, and one action downloads one.
    if (!uri || !view ||
        (!is_apps_own_check()(view, uri) &&
         !(navigation_was_users(view, uri) && take_user_activation()))) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

} // namespace

void ask_where_to_save_downloads(IsAppsOwn is_apps_own) {
    is_apps_own_check() = std::move(is_apps_own);
    g_signal_connect(web_context(), "download-started", G_CALLBACK(on_started), nullptr);
}

void discard_unfinished_downloads() {
    for (const auto& download : std::exchange(unfinished(), {})) {
        GCharPtr path(
            g_filename_from_uri(webkit_download_get_destination(download.get()), nullptr, nullptr));
        if (!path)
            continue;
        // WebKit holds the chosen name with an empty file and writes beside it; the network
        // process goes with the shell, so nothing writes either of them afterwards.
        g_unlink(path.get());
        g_unlink((std::string(path.get()) + std::string(partial_suffix)).c_str());
    }
}

} // namespace platform
