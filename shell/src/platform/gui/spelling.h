// Spell checking of editable fields, in the languages of the user's locale.
#pragma once

namespace platform {

// Turns the checker on with a dictionary for each language of the locale that has one
// installed, or English where none has, once the UI thread is idle; later calls do nothing.
// Misspellings are underlined, and the context menu offers guesses, "Ignore Spelling" and
// "Learn Spelling". A dictionary takes the UI thread some 65 ms to load and several MiB to
// keep: asked for at the user's first input, it delays neither the window nor a page, and
// costs nothing where nobody writes.
void check_spelling_soon();

} // namespace platform
