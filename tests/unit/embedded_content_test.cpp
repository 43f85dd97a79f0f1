/*
 * Compares the asset built into the program with the page in the source tree, and checks that
 * lookup accepts that one exact path. The page's text is then searched for the fragments it must
 * have and those it must not.
 */
#include "platform/embedded_content.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
// Read in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string source_file(const char* relative) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}
} // namespace

TEST(EmbeddedContent, ServesTheStartPageUnalteredAsHtml) {
    const auto asset = platform::find_asset("/index.html");
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->bytes, source_file("ui/index.html"));
    EXPECT_EQ(asset->content_type, "text/html");
}

TEST(EmbeddedContent, ServesNothingElse) {
    // Near misses of the one valid path: lookup must not add a slash, fold case, decode percent
    // escapes or resolve dot segments.
    for (const char* path :
         {"/", "", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/../index.html",
          "/%2e%2e/index.html", "/ui/index.html", "/index.html%00", "//index.html", "/etc/passwd"})
        EXPECT_FALSE(platform::find_asset(path).has_value()) << path;
}

TEST(StartPage, HasTheStructureTheShellReliesOn) {
    const std::string page = source_file("ui/index.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    // The fragments are matched literally, so even a change of spacing in the page's styles has to
    // be made here too.
    for (const char* part :
         {"<html lang=\"en\">", "<meta charset=\"utf-8\">", "<title>Orvel VT</title>",
          "<div class=\"s\" role=\"progressbar\" aria-label=\"Starting Orvel VT\"></div>",
          "<div role=\"status\">Starting Orvel VT\xe2\x80\xa6</div>",
          "<div id=\"e\" role=\"alert\"></div>",
          // The alert enters the accessibility tree with its text; a failure stops the spinner.
          "#e:empty{display:none}", "body:has(#e:not(:empty)) .s{animation:none;visibility:hidden}",
          "@media (prefers-reduced-motion:reduce){.s{animation:none}}",
          "html,body{height:100%;margin:0}", "background:#03141c", "color:#e8f6fb",
          "font:16px system-ui,-apple-system,\"Segoe UI\",sans-serif", "border:3px solid #0d3a47",
          "border-top-color:#25b6d2", "animation:r 1s linear infinite",
          "@keyframes r{to{transform:rotate(360deg)}}",
          "#e{color:#ffb4a8;max-width:520px;text-align:center;margin-top:12px;font-size:14px}"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // Rules out scripts and outside resources; the bare "http" also catches any absolute web
    // address.
    for (const char* absent : {"<script", "<link", "<img", "onload", "url(", "http"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    // The first and last match coincide only when there is a single one; the list above already
    // requires the slot itself.
    EXPECT_EQ(page.find("id="), page.rfind("id=")) << "only the message slot has an id";
}
