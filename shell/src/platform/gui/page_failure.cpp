/*
 * Builds a centred column of GTK widgets (icon, heading, wrapped text) and hands it back
 * unparented, for the caller to put in a window. The general builder takes any title and body; the
 * web process variant only composes its text and passes it on.
 */
#include "page_failure.h"

#include "../gobject_ptr.h"

#include <string>

namespace platform {

GtkWidget* page_failure_new(const std::string& title_text, const std::string& body) {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_valign(page, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(page, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(page, 36);
    gtk_widget_set_margin_end(page, 36);

    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning-symbolic", GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 96);
    gtk_style_context_add_class(gtk_widget_get_style_context(icon), "dim-label");
    gtk_box_pack_start(GTK_BOX(page), icon, FALSE, FALSE, 0);

    GtkWidget* title = gtk_label_new(nullptr);
    // The title goes through Pango markup, so it is escaped first: an ampersand or "<" in it shows
    // as itself instead of making the markup invalid. The body below is set as plain text and
    // needs no escaping.
    const GCharPtr title_markup(g_markup_printf_escaped(
        "<span size='x-large' weight='bold'>%s</span>", title_text.c_str()));
    gtk_label_set_markup(GTK_LABEL(title), title_markup.get());
    gtk_box_pack_start(GTK_BOX(page), title, FALSE, FALSE, 0);

    GtkWidget* text = gtk_label_new(body.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    // With wrapping on, this caps the natural width at about 60 characters; without it a long body
    // would ask for one very wide line.
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(page), text, FALSE, FALSE, 0);

    gtk_widget_show_all(page);
    return page;
}

GtkWidget* web_process_failure_new() {
    const std::string body =
        std::string(g_get_application_name()) +
        " cannot show its pages: the process that draws them ended each time it started, most "
        "often because the graphics driver is missing a part or does not work. Reinstalling or "
        "updating the graphics driver (Mesa, or your GPU maker's) usually mends it; started "
        "from a terminal, " +
        g_get_application_name() + " prints what failed.";
    return page_failure_new("The graphics could not start", body);
}

} // namespace platform
