/*
 * Builds a search bar that searches the text of one web view and shows how many matches there are.
 * Typing starts a search and a separate count on the view's find controller; both answer later
 * through signals, which redraw the marks on the page, the count label and the entry's error look.
 * Enter, the arrows and the entry's own shortcuts step through the matches of the search already
 * begun. Closing the bar ends the search, clears the marks and gives focus back to the page. One
 * FindBar, owned by the bar widget, is shared by all the handlers.
 */
#include "find_bar.h"

#include "find_highlight.h"

#include <string>

namespace platform {
namespace {

// Searching and counting must use the same options, or the label would count other matches than
// those stepped through. "cat" finds "Cat" too, and a step past the last match goes on from the
// first.
constexpr auto find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// Plain pointers, no references held: the entry and label live in the bar's widget tree, and the
// struct is freed with the bar.
struct FindBar {
    WebKitWebView* view;
    WebKitFindController* finder; // the view's
    GtkWidget* entry;
    GtkWidget* count;
};

// Works only on a bar made by find_bar_new; for any other object it gives null, which the callers
// do not check.
FindBar* find_bar_of(gpointer bar) {
    return static_cast<FindBar*>(g_object_get_data(G_OBJECT(bar), "find-bar"));
}

// 0 gives "No matches", 1 gives "1 match", 12 gives "12 matches".
std::string matches_text(guint matches) {
    if (matches == 0)
        return "No matches";
    return matches == 1 ? "1 match" : std::to_string(matches) + " matches";
}

// Nothing found looks as it does in GNOME's own search entries.
void show_found(FindBar* find, bool found) {
    GtkStyleContext* style = gtk_widget_get_style_context(find->entry);
    if (found)
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
    else
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
}

// Runs when the entry's text changes. It sets no result itself when there is text: on_counted,
// on_found and on_not_found do that once the controller answers.
void search(FindBar* find) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(find->entry));
    // An emptied entry is no failed search: the label goes blank and the error look is taken off,
    // rather than showing "No matches".
    if (!*text) {
        webkit_find_controller_search_finish(find->finder);
        mark_find_matches(find->view, "");
        gtk_label_set_text(GTK_LABEL(find->count), "");
        show_found(find, true);
        return;
    }
    // G_MAXUINT sets no practical limit on the number of matches, here and in the count.
    webkit_find_controller_search(find->finder, text, find_options, G_MAXUINT);
    // Counted apart: the controller's own figure after a step to the next match is 1.
    webkit_find_controller_count_matches(find->finder, text, find_options, G_MAXUINT);
}

void on_counted(WebKitFindController*, guint matches, gpointer bar) {
    gtk_label_set_text(GTK_LABEL(find_bar_of(bar)->count), matches_text(matches).c_str());
    show_found(find_bar_of(bar), matches > 0);
}

// After each step: the current match has moved (or the page has changed since the last).
void on_found(WebKitFindController*, guint, gpointer bar) {
    FindBar* find = find_bar_of(bar);
    mark_find_matches(find->view, gtk_entry_get_text(GTK_ENTRY(find->entry)));
}

void on_not_found(WebKitFindController*, gpointer bar) {
    mark_find_matches(find_bar_of(bar)->view, "");
}

// With nothing typed there is no search to step through, so Enter or an arrow does nothing.
void next(FindBar* find) {
    if (*gtk_entry_get_text(GTK_ENTRY(find->entry)))
        webkit_find_controller_search_next(find->finder);
}

void previous(FindBar* find) {
    if (*gtk_entry_get_text(GTK_ENTRY(find->entry)))
        webkit_find_controller_search_previous(find->finder);
}

// Shift+Enter steps back. Plain Enter is let through, so that the entry emits "activate", which
// steps forward.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer find) {
    // Leaves out lock keys such as Caps Lock, which would otherwise make the exact comparison with
    // Shift fail.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                       event->keyval == GDK_KEY_ISO_Enter;
    if (enter && modifiers == GDK_SHIFT_MASK) {
        previous(static_cast<FindBar*>(find));
        return TRUE;
    }
    return FALSE;
}

// The property changes on opening and on closing; only closing has anything to tidy up, however it
// was brought about.
void on_search_mode(GObject* bar, GParamSpec*, gpointer find_data) {
    auto* find = static_cast<FindBar*>(find_data);
    if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar)))
        return;
    webkit_find_controller_search_finish(find->finder);
    mark_find_matches(find->view, "");
    gtk_widget_grab_focus(GTK_WIDGET(find->view));
}

GtkWidget* arrow_button(const char* icon, const char* name) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, name);
    // The button shows only an icon, so screen readers need the name given here.
    atk_object_set_name(gtk_widget_get_accessible(button), name);
    return button;
}

} // namespace

GtkWidget* find_bar_new(WebKitWebView* view) {
    auto* find = new FindBar{view, webkit_web_view_get_find_controller(view),
                             gtk_search_entry_new(), gtk_label_new("")};
    GtkWidget* bar = gtk_search_bar_new();
    // Attached before any signal is connected, since the controller's handlers find the struct
    // through the bar.
    g_object_set_data_full(G_OBJECT(bar), "find-bar", find,
                           [](gpointer find) { delete static_cast<FindBar*>(find); });
    atk_object_set_name(gtk_widget_get_accessible(find->entry), "Find in page");
    // Narrow at least, wide when there is room: the bar never widens the window's minimum.
    gtk_entry_set_width_chars(GTK_ENTRY(find->entry), 10);
    gtk_entry_set_max_width_chars(GTK_ENTRY(find->entry), 30);
    // As wide as its longest text ("999 matches"): the bar, centred, does not move as it changes.
    gtk_label_set_width_chars(GTK_LABEL(find->count), 11);
    gtk_label_set_xalign(GTK_LABEL(find->count), 0);

    GtkWidget* previous_button = arrow_button("go-up-symbolic", "Previous match");
    GtkWidget* next_button = arrow_button("go-down-symbolic", "Next match");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* arrows = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(arrows), GTK_STYLE_CLASS_LINKED);
    gtk_container_add(GTK_CONTAINER(arrows), previous_button);
    gtk_container_add(GTK_CONTAINER(arrows), next_button);
    gtk_container_add(GTK_CONTAINER(row), find->entry);
    gtk_container_add(GTK_CONTAINER(row), arrows);
    gtk_container_add(GTK_CONTAINER(row), find->count);
    gtk_container_add(GTK_CONTAINER(bar), row);
    // The entry sits inside a row, not directly in the bar, so the bar has to be told which entry
    // is its own.
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_ENTRY(find->entry));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
    // Shows the contents only; showing the bar widget itself is left to the caller.
    gtk_widget_show_all(row);

    // Swapped connections pass the FindBar first, so search, next and previous can serve signals
    // and direct calls alike.
    g_signal_connect_swapped(find->entry, "search-changed", G_CALLBACK(search), find);
    g_signal_connect_swapped(find->entry, "activate", G_CALLBACK(next), find);
    g_signal_connect_swapped(find->entry, "next-match", G_CALLBACK(next), find);
    g_signal_connect_swapped(find->entry, "previous-match", G_CALLBACK(previous), find);
    g_signal_connect(find->entry, "key-press-event", G_CALLBACK(on_entry_key), find);
    g_signal_connect_swapped(next_button, "clicked", G_CALLBACK(next), find);
    g_signal_connect_swapped(previous_button, "clicked", G_CALLBACK(previous), find);
    g_signal_connect(bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), find);
    // The controller is the view's, which may outlive the bar by a moment.
    g_signal_connect_object(find->finder, "counted-matches", G_CALLBACK(on_counted), bar,
                            GConnectFlags(0));
    g_signal_connect_object(find->finder, "found-text", G_CALLBACK(on_found), bar,
                            GConnectFlags(0));
    g_signal_connect_object(find->finder, "failed-to-find-text", G_CALLBACK(on_not_found), bar,
                            GConnectFlags(0));
    style_find_matches(view);
    return bar;
}

// Also serves when the bar is already open: focus simply returns to the entry.
void find_in_page(GtkWidget* bar) {
    FindBar* find = find_bar_of(bar);
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar), TRUE);
    gtk_widget_grab_focus(find->entry); // selects what was searched for last
}

} // namespace platform
