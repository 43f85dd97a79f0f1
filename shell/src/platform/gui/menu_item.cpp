/*
 * Builds a GtkMenuItem subclass whose accessible replaces one function of the ATK action
 * interface. The item's class names the accessible type GTK creates for it, and that type's
 * do_action leads to activate, which triggers the item through its menu shell or directly.
 */
#include "menu_item.h"

#include <gtk/gtk-a11y.h>

namespace platform {
namespace {

struct OrvelAppMenuItem {
    GtkMenuItem parent;
};
struct OrvelAppMenuItemClass {
    GtkMenuItemClass parent_class;
};
struct OrvelAppMenuItemAccessible {
    GtkMenuItemAccessible parent;
};
struct OrvelAppMenuItemAccessibleClass {
    GtkMenuItemAccessibleClass parent_class;
};

void orvel_app_menu_item_accessible_action_init(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(OrvelAppMenuItemAccessible, orvel_app_menu_item_accessible,
                        GTK_TYPE_MENU_ITEM_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION,
                                              orvel_app_menu_item_accessible_action_init))
G_DEFINE_TYPE(OrvelAppMenuItem, orvel_app_menu_item, GTK_TYPE_MENU_ITEM)

gboolean activate(AtkAction* action, gint index) {
    GtkWidget* item = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
    // An accessible can outlive its widget, which then reads as null. FALSE tells the caller that
    // nothing was activated.
    if (!item || index != 0 || !gtk_widget_get_sensitive(item) || !gtk_widget_get_visible(item))
        return FALSE;
    GtkWidget* shell = gtk_widget_get_parent(item);
    // A mapped shell has to be taken down along with the activation. An unmapped one has nothing
    // to close, so emitting the item's own activation is enough.
    if (GTK_IS_MENU_SHELL(shell) && gtk_widget_get_mapped(shell))
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item, TRUE); // and close the menu
    else
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return TRUE;
}

void orvel_app_menu_item_accessible_action_init(AtkActionIface* iface) {
    // Everything else (the action's name, description and key binding) stays GTK's.
    *iface = *static_cast<AtkActionIface*>(g_type_interface_peek_parent(iface));
    // Must follow the copy above, which would overwrite it with the parent's function.
    iface->do_action = activate;
}

void orvel_app_menu_item_accessible_class_init(OrvelAppMenuItemAccessibleClass*) {
}
void orvel_app_menu_item_accessible_init(OrvelAppMenuItemAccessible*) {
}

void orvel_app_menu_item_class_init(OrvelAppMenuItemClass* klass) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                         orvel_app_menu_item_accessible_get_type());
}
void orvel_app_menu_item_init(OrvelAppMenuItem*) {
}

} // namespace

GtkWidget* menu_item_new(const char* label) {
    return GTK_WIDGET(g_object_new(orvel_app_menu_item_get_type(), "label", label, nullptr));
}

} // namespace platform
