// The user's own action in the window: what lets a page hand one URL to the system or start
// one download from another site.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

// Counts the user's clicks, touches and Enter or Space keys on `widget` (before the page sees
// them) as activations. Typing text is not one: a frame could otherwise act on every letter.
void follow_user_activation(GtkWidget* widget);

// The user chose something in the shell's own interface for the page (a context menu item):
// an activation as a click in the page is.
void note_user_activation();

// A navigation of `view`'s page was decided: whether the user's own action started it (WebKit's
// word for that request, which a redirect keeps). The few latest are kept.
void note_navigation(WebKitWebView* view, const char* uri, bool user_gesture);

// Whether the latest navigation of `view` to `uri` was the user's: a download's own request.
bool navigation_was_users(WebKitWebView* view, const char* uri);

// Uses up the latest activation, if it is fresh (a few seconds, as browsers keep it) and no
// earlier act has used it: true at most once per activation.
bool take_user_activation();

} // namespace platform
