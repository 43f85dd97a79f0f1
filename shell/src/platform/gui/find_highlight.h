// The find bar's matches, marked on the page in colours of the shell's: WebKit shows only the
// current match, as a selection the focused find field leaves inactive (a faint grey box, which
// a dark page hides entirely).
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

// Gives `view`'s pages the matches' colours; once per view.
void style_find_matches(WebKitWebView* view);

// Marks every match of `text` in the page shown (ignoring case, as the find bar searches), the
// current one (WebKit's selection) apart; an empty `text` unmarks them all.
void mark_find_matches(WebKitWebView* view, const char* text);

} // namespace platform
