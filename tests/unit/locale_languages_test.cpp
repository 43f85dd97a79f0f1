/*
 * Checks how locale names become language tags for web pages, and how those tags become the
 * underscore names the spell checker takes: de_DE.UTF-8 gives de-DE, which gives de_DE.
 */
#include "platform/locale_languages.h"

#include <gtest/gtest.h>

using List = std::vector<std::string>;

TEST(LocaleLanguages, PagesGetLanguageTagsInTheLocalesOrder) {
    struct Case {
        std::vector<std::string_view> names; // as g_get_language_names() lists them
        List tags;
    };
    // Codeset and modifier are cut off and repeats collapse, so five German names leave two tags.
    // The en-US tag closes the list unless it is already there, as with en_US; only an empty input
    // gives an empty list.
    const Case cases[] = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, List{"de-DE", "de", "en-US"}},
        {{"de_DE.UTF-8@euro", "de_DE.UTF-8", "de_DE@euro", "de_DE", "de", "C"},
         List{"de-DE", "de", "en-US"}},
        // LANGUAGE=pt_BR:en with LANG=pt_BR.UTF-8
        {{"pt_BR", "pt", "en", "C"}, List{"pt-BR", "pt", "en", "en-US"}},
        {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, List{"sr-RS", "sr", "en-US"}},
        {{"C.UTF-8", "C"}, List{"en-US"}},
        {{"POSIX"}, List{"en-US"}},
        {{"en_US.UTF-8", "en_US", "en", "C"}, List{"en-US", "en"}},
        // Not locale names at all: nothing a page could choke on
        {{"", "x", "de DE", "de_", "1234", "C"}, List{"en-US"}},
        {{}, List{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::page_languages(c.names), c.tags)
            << (c.names.empty() ? "(none)" : c.names.front());
}

TEST(LocaleLanguages, TheSpellCheckerFollowsTheSameList) {
    EXPECT_EQ(platform::spelling_languages({"de-DE", "de", "en-US"}),
              (List{"de_DE", "de", "en_US"}));
    EXPECT_EQ(platform::spelling_languages({}), List{});
}
