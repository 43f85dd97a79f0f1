// The user's own action in the window: what lets a page hand one URL to the system or start
// one download from another site.
#pragma once

#include <gtk/gtk.h>

namespace platform {

// Counts the user's clicks, touches and Enter or Space keys on `widget` (before the page sees
// them) as activations. Typing text is not one: a frame could otherwise act on every letter.
void follow_user_activation(GtkWidget* widget);

// The user chose something in the shell's own interface for the page (a context menu item):
// an activation as a click in the page is.
void note_user_activation();

// Uses up the latest activation, if it is fresh (a few seconds, as browsers keep it) and no
// earlier act has used it: true at most once per activation.
bool take_user_activation();

} // namespace platform
