/*
 * Checks how a list of locale names becomes a list of spelling languages. Names with an encoding
 * or a modifier drop out, as do "C" and "POSIX", and the rest keep their order. A list without a
 * usable name gives an empty result.
 */
#include "platform/spelling_languages.h"

#include <gtest/gtest.h>

TEST(SpellingLanguages, ComeFromTheLocaleNamesInOrder) {
    using List = std::vector<std::string>;
    struct Case {
        std::vector<std::string_view> names;
        List expected;
    };
    const Case cases[] = {
        // LANG=de_DE.UTF-8, as GLib lists it
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, List{"de_DE", "de"}},
        // LANGUAGE=pt_BR:en with LANG=pt_BR.UTF-8
        {{"pt_BR", "pt", "en", "pt_BR.UTF-8", "C"}, List{"pt_BR", "pt", "en"}},
        {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, List{"sr_RS", "sr"}},
        {{"C.UTF-8", "C"}, List{}},
        {{"POSIX"}, List{}},
        {{}, List{}},
    };
    // The label checks for an empty list first, because calling front on one is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(platform::spelling_languages(c.names), c.expected)
            << (c.names.empty() ? "(none)" : c.names.front());
}
