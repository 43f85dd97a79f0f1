// Menu items whose accessible "click" activates them as a click does.
#pragma once

#include <gtk/gtk.h>

namespace platform {

// GTK 3's own accessible action selects the item in its menu and, when that menu is not open
// (a screen reader activating an item of a closed menu-bar menu), walks the accessible parents
// for a menu to close; from a menu bar's submenu it reaches the application's root accessible,
// which belongs to no widget, and prints a critical warning at each step
// (gtkmenuitemaccessible.c, ensure_menus_unposted). These items activate directly instead.
GtkWidget* menu_item_new(const char* label);

} // namespace platform
