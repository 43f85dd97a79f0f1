// The dictionaries to ask for, from the user's locale names in order of preference.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Locale names as GLib lists them (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG, each also without
// its country, codeset and modifier) become dictionary names ("de_DE.UTF-8" -> "de_DE"), in
// order and without repeats. The C and POSIX locales name no language.
inline std::vector<std::string> spelling_languages(const std::vector<std::string_view>& names) {
    std::vector<std::string> languages;
    for (std::string_view name : names) {
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX")
            continue;
        if (std::find(languages.begin(), languages.end(), name) == languages.end())
            languages.emplace_back(name);
    }
    return languages;
}

// What is asked for when the locale names no language with a dictionary.
inline constexpr const char* fallback_spelling_language = "en_US";

} // namespace platform
