// Spell checking of editable fields, in the languages of the user's locale.
#pragma once

namespace platform {

// Turns the checker on with a dictionary for each language of the locale that has one
// installed, or English where none has. Misspellings are underlined, and the context menu
// offers guesses, "Ignore Spelling" and "Learn Spelling".
void check_spelling();

} // namespace platform
