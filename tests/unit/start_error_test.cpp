/*
 * Checks the text shown when the engine fails to start, from the message to the script that puts
 * it on the page. A message is encoded as a JSON string literal, and the script assigns that
 * literal to an element's text. The folder named in the message is shortened with "~" when it lies
 * under the user's home.
 */
#include "start_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(JsonStringLiteral, EscapesExactlyWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"Orvel VT's", R"("Orvel VT's")"},
        {"</script>/", R"("</script>/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b\x1a", R"("\u000b\u001a")"},
        {"\x7f", "\"\x7f\""},
        {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""}, // U+2028, U+2029 as they are
        {"Fichier ou dossier inexistant \xc3\xa9", "\"Fichier ou dossier inexistant \xc3\xa9\""},
        {"<b>&amp;</b>", R"("<b>&amp;</b>")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string_literal(c.text), c.literal) << c.literal;
}

TEST(JsonStringLiteral, ParsesBackToTheSameText) {
    std::string every_ascii;
    // Covers the values 0 to 127, so the null byte, the quote and the backslash are all included.
    for (int b = 0; b < 0x80; ++b)
        every_ascii += char(b);
    // The parser throws on a malformed literal, so this checks the syntax as well as the round
    // trip.
    for (const std::string& text : {every_ascii, std::string("\xf0\x9f\x9a\x80 \xe2\x80\xa6"),
                                    engine_not_started_message("C:\\Users \"x\"")})
        EXPECT_EQ(nlohmann::json::parse(json_string_literal(text)).get<std::string>(), text);
}

TEST(StartErrorScript, IsTheAssignmentToTheSlotsTextContent) {
    // Assigning to textContent shows the value as plain text, so markup within a message is not
    // interpreted.
    EXPECT_EQ(start_error_script("x"), R"(document.getElementById('e').textContent = "x";)");
    EXPECT_EQ(start_error_script(""), R"(document.getElementById('e').textContent = "";)");
}

TEST(StartErrorMessages, NameThisUsersLogsFolder) {
    struct Case {
        const char* data_dir;
        const char* home;
        const char* folder;
    };
    // The home directory has to match as whole path components: "/home/ana" is a prefix of
    // "/home/anatole" in characters only, so that path stays in full. A trailing slash on the home
    // makes no difference, and an empty home shortens nothing.
    const Case cases[] = {
        {"/home/ana/.local/share", "/home/ana", "~/.local/share/OrvelVT/logs"},
        {"/home/ana/.local/share", "/home/ana/", "~/.local/share/OrvelVT/logs"},
        {"/home/ana", "/home/ana", "~/OrvelVT/logs"},
        {"/srv/data", "/home/ana", "/srv/data/OrvelVT/logs"},
        {"/home/anatole/.local/share", "/home/ana", "/home/anatole/.local/share/OrvelVT/logs"},
        {"/data", "/", "/data/OrvelVT/logs"}, // "~/data" would say nothing more
        {"/data", "", "/data/OrvelVT/logs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine_logs_folder(c.data_dir, c.home), c.folder) << c.data_dir << " " << c.home;
    // The folder goes into the message exactly as given, so shortening it is the caller's step.
    EXPECT_EQ(engine_not_started_message("~/.local/share/OrvelVT/logs"),
              "Orvel VT's engine did not start. Open the logs folder in your user "
              "~/.local/share/OrvelVT/logs and send orvel.log.");
    EXPECT_EQ(engine_start_failed_prefix, "Could not start Orvel VT's engine: ");
}
