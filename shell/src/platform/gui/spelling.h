// Spell checking of editable fields, in the languages of the user's locale.
#pragma once

namespace platform {

// Turns the checker on with a dictionary for each of the pages' languages that has one
// installed (the C locale's US English among them), once the UI thread is idle; later calls do
// nothing.
// Misspellings are underlined, and the context menu offers guesses, "Ignore Spelling" and
// "Learn Spelling". Loading a dictionary takes the UI thread some 65 ms: asked for once the
// first of the engine's pages is shown, it delays neither the window nor that page.
void check_spelling_soon();

} // namespace platform
