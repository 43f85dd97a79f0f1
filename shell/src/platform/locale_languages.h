// The user's languages, from the locale names GLib lists: LANGUAGE, else LC_ALL, LC_MESSAGES or
// LANG, each followed by its shorter forms, and "C" last.
#pragma once

#include <algorithm>
#include <cctype>
#include <glib.h>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// As language tags for pages and Accept-Language, in order and without repeats:
// "de_DE.UTF-8@euro" -> "de-DE"; the C and POSIX locales -> "en-US". A name that gives no
// well-formed tag is left out.
inline std::vector<std::string> page_languages(const std::vector<std::string_view>& names) {
    std::vector<std::string> tags;
    for (std::string_view name : names) {
        name = name.substr(0, name.find_first_of(".@"));
        std::string tag = name == "C" || name == "POSIX" ? "en-US" : std::string(name);
        std::replace(tag.begin(), tag.end(), '_', '-');
        const auto primary = tag.substr(0, tag.find('-'));
        const bool well_formed =
            primary.size() >= 2 && primary.size() <= 8 &&
            std::all_of(primary.begin(), primary.end(),
                        [](unsigned char c) { return std::isalpha(c); }) &&
            std::all_of(tag.begin(), tag.end(),
                        [](unsigned char c) { return std::isalnum(c) || c == '-'; }) &&
            tag.find("--") == std::string::npos && tag.back() != '-';
        if (well_formed && std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(std::move(tag));
    }
    return tags;
}

// This process's languages as tags ("de-DE", "de", "en-US"), read from the locale once.
inline const std::vector<std::string>& locale_languages() {
    static const std::vector<std::string> tags = [] {
        std::vector<std::string_view> names;
        for (const char* const* name = g_get_language_names(); *name; ++name)
            names.emplace_back(*name);
        return page_languages(names);
    }();
    return tags;
}

// The same languages as the spell checker names its dictionaries: "de-DE" -> "de_DE".
inline std::vector<std::string> spelling_languages(const std::vector<std::string>& tags) {
    std::vector<std::string> names = tags;
    for (auto& name : names)
        std::replace(name.begin(), name.end(), '-', '_');
    return names;
}

} // namespace platform
