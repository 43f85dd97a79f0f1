/*
 * Turns WebKit's script dialogs into GTK message dialogs that are answered later, without blocking
 * in the signal handler. Asking builds the window and ties an Asking record to its response
 * signal; the response handler passes the answer to WebKit, then to the optional callback, and
 * destroys the window. The record holds a reference to WebKit's dialog, so that dialog outlives
 * the signal that brought it.
 */
#include "script_dialogs.h"

#include "boxed_ptr.h"
#include "window_of.h"

#include <gtk/gtk.h>
#include <memory>
#include <utility>

namespace platform {
namespace {

// The page's question, held as long as its window.
struct Asking {
    WebKitScriptDialogPtr dialog;
    // May be empty, as for dialogs shown through show_script_dialogs, so it is tested before the
    // call.
    std::function<void(bool)> answered;
    GtkWidget* entry = nullptr; // prompt() only
};

void on_response(GtkDialog* window, int response, gpointer data) {
    auto* asking = static_cast<Asking*>(data);
    WebKitScriptDialog* dialog = asking->dialog.get();
    // Only the OK button's response accepts. Cancel, Escape and closing the window give other
    // responses and count as a refusal.
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A cancelled prompt() gives the page null: no text is set.
        if (accepted)
            webkit_script_dialog_prompt_set_text(dialog,
                                                 gtk_entry_get_text(GTK_ENTRY(asking->entry)));
        break;
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
    // WebKit is told here that the question is settled, so the answer must be set first. The
    // page's script waits until then.
    webkit_script_dialog_close(dialog);
    if (asking->answered)
        asking->answered(accepted);
    // Destroying the window drops the signal connection that owns `asking`, so this comes last and
    // nothing may use `asking` afterwards.
    gtk_widget_destroy(GTK_WIDGET(window));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    ask_script_dialog(view, dialog);
    return TRUE; // answered in on_response
}

} // namespace

void show_script_dialogs(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

void ask_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                       std::function<void(bool accepted)> answered) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    // The page's message is passed as an argument to "%s", never as the format, so a text like
    // "100% sure?" shows as written. "Leave page?" uses fixed wording instead of the page's.
    GtkWidget* window = gtk_message_dialog_new(
        window_of(GTK_WIDGET(view)),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", leaving ? "Leave page?" : webkit_script_dialog_get_message(dialog));
    if (leaving)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(window),
                                                 "Changes you made may not be saved.");
    // Named for the app on screen and for screen readers, which GTK would tell "Question".
    gtk_window_set_title(GTK_WINDOW(window), g_get_application_name());
    atk_object_set_name(gtk_widget_get_accessible(window), g_get_application_name());
    // The extra reference lets the question wait for the user after the signal handler has
    // returned; WebKitScriptDialogPtr takes it over.
    auto* asking =
        new Asking{WebKitScriptDialogPtr(webkit_script_dialog_ref(dialog)), std::move(answered)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        asking->entry = gtk_entry_new();
        const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_entry_set_text(GTK_ENTRY(asking->entry), text ? text : "");
        // Enter in the entry triggers the default response, set to OK below, so it submits the
        // text.
        gtk_entry_set_activates_default(GTK_ENTRY(asking->entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(window));
        gtk_container_add(GTK_CONTAINER(area), asking->entry);
        gtk_widget_show(asking->entry);
    }
    // An alert has nothing to refuse and gets OK alone.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_dialog_add_button(GTK_DIALOG(window), leaving ? "Stay on Page" : "Cancel",
                              GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(window), leaving ? "Leave Page" : "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    // Freed with its window, answered or not (the window may go first, and the dialog with it).
    g_signal_connect_data(
        window, "response", G_CALLBACK(on_response), asking,
        [](gpointer asking, GClosure*) { delete static_cast<Asking*>(asking); }, GConnectFlags(0));
    gtk_widget_show(window);
}

} // namespace platform
