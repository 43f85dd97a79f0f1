#include "platform/file_names.h"
#include "platform/url/navigation_policy.h"
#include "platform/zoom_levels.h"

#include <gtest/gtest.h>

using url::PageNavigation;

TEST(NavigationPolicy, AppOriginsStayClickedWebAndMailGoOutPageContentLoadsTheRestIsDropped) {
    // The start page, the engine as it named itself, and its base URL on 127.0.0.1.
    const std::vector<url::Origin> app = {*url::origin_of("orvel://localhost/index.html"),
                                          *url::origin_of("http://localhost:8788/"),
                                          *url::origin_of("http://127.0.0.1:8788/")};
    constexpr auto Stay = PageNavigation::Stay, Load = PageNavigation::Load,
                   Out = PageNavigation::OpenExternally, Drop = PageNavigation::Drop;
    struct Case {
        const char* target;
        PageNavigation clicked;  // from a user's gesture
        PageNavigation scripted; // from a page's script, or a frame loading
    };
    const Case cases[] = {
        {"http://127.0.0.1:8788/setup", Stay, Stay},
        {"http://localhost:8788/chat?x=1#y", Stay, Stay},
        {"HTTP://LOCALHOST:8788/", Stay, Stay},
        {"http://127.0.0.1:08788/", Stay, Stay}, // the same port, however written
        {"orvel://localhost/index.html", Stay, Stay},
        // Another site: a click hands it to the browser; without one it may only fill a frame.
        {"http://127.0.0.1:8789/", Out, Load},  // another port: another app
        {"https://127.0.0.1:8788/", Out, Load}, // another scheme
        {"http://127.0.0.2:8788/", Out, Load},
        {"https://example.com/a?b", Out, Load},
        {"http://user:pw@example.com/", Out, Load},
        {"mailto:someone@example.com", Out, Drop},
        {"MAILTO:someone@example.com", Out, Drop},
        // A page's own content, for its frames and its downloads.
        {"blob:http://127.0.0.1:8788/6f1c-22", Stay, Stay}, // the app's own blob
        {"blob:http://localhost:8788/6f1c-22", Stay, Stay},
        {"blob:https://example.com/6f1c-22", Load, Load}, // a third-party frame's blob
        {"blob:null/6f1c-22", Load, Load},
        {"data:text/html,<p>x", Load, Load},
        {"data:text/plain;base64,eA==", Load, Load},
        {"about:blank", Drop, Drop}, // it would replace the app unchecked
        {"about:blank#x", Drop, Drop},
        {"about:srcdoc", Load, Load},
        {"about:config", Drop, Drop},
        {"file:///etc/passwd", Drop, Drop},
        {"file://localhost/etc/passwd", Drop, Drop},
        {"javascript:alert(1)", Drop, Drop},
        {"ftp://example.com/", Drop, Drop},
        {"ssh://example.com/", Drop, Drop},
        {"orvel://elsewhere/index.html", Drop, Drop},
        {"x-custom:do-something", Drop, Drop},
        {"steam://run/1", Drop, Drop},
        {"http://", Drop, Drop}, // does not parse
        {"not a url", Drop, Drop},
        {"", Drop, Drop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url::decide_page_navigation(app, c.target, true), c.clicked) << c.target;
        EXPECT_EQ(url::decide_page_navigation(app, c.target, false), c.scripted) << c.target;
        // Only the app's own documents replace the app in the window.
        EXPECT_EQ(url::may_show_in_window(app, c.target), c.clicked == Stay) << c.target;
    }
    // With no app origin at all (no engine yet), even the engine's address is elsewhere.
    EXPECT_EQ(url::decide_page_navigation({}, "http://127.0.0.1:8788/", true), Out);
}

TEST(NavigationPolicy, OriginsOfHostlessUrlsAreOpaqueAndBlobsHaveTheirInnerOrigin) {
    for (const char* text :
         {"data:,x", "javascript:1", "about:blank", "file:///tmp/x", "mailto:a@b", "not a url",
          "blob:null/x", "blob:data:,x", "blob:file:///tmp/x", "blob:orvel://localhost/x", "blob:"})
        EXPECT_FALSE(url::origin_of(text)) << text;
    EXPECT_EQ(url::origin_of("http://Example.COM:80/x"),
              (url::Origin{"http", "example.com", std::nullopt}));
    EXPECT_EQ(url::origin_of("blob:http://127.0.0.1:8788/6f1c"),
              (url::Origin{"http", "127.0.0.1", 8788}));
}

TEST(NavigationPolicy, MailHandedOverKeepsAddressesAndMessageFieldsOnly) {
    struct Case {
        const char* given;
        const char* handed;
    };
    const Case cases[] = {
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=hi&body=there",
         "mailto:a@example.com?subject=hi&body=there"},
        {"mailto:a@example.com?attach=/etc/passwd&subject=hi", "mailto:a@example.com?subject=hi"},
        {"mailto:a@example.com?subject=hi&attachment=%2Fhome%2Fu%2F.ssh%2Fid_rsa",
         "mailto:a@example.com?subject=hi"},
        {"mailto:a@example.com?%61ttach=/etc/passwd", "mailto:a@example.com"}, // encoded name
        {"mailto:a@example.com?SUBJECT=hi&Cc=b@example.com&bcc=c@example.com&to=d@example.com",
         "mailto:a@example.com?SUBJECT=hi&Cc=b@example.com&bcc=c@example.com&to=d@example.com"},
        {"mailto:a@example.com,b@example.com?x-mailer=evil&body=a%26b",
         "mailto:a@example.com,b@example.com?body=a%26b"},
        {"mailto:?to=a@example.com&attach=x", "mailto:?to=a@example.com"},
        {"mailto:a@example.com?subject=hi#frag", "mailto:a@example.com?subject=hi"},
        {"https://example.com/?attach=x", "https://example.com/?attach=x"}, // not mail: as is
    };
    for (const auto& c : cases)
        EXPECT_EQ(url::external_uri(c.given), c.handed) << c.given;
}

TEST(ZoomLevels, StepThroughTheLevelsAndStopAtTheEnds) {
    using platform::next_zoom_level;
    EXPECT_DOUBLE_EQ(next_zoom_level(1.0, +1), 1.10);
    EXPECT_DOUBLE_EQ(next_zoom_level(1.0, -1), 0.90);
    EXPECT_DOUBLE_EQ(next_zoom_level(1.05, +1), 1.10); // between steps: the next step
    EXPECT_DOUBLE_EQ(next_zoom_level(1.05, -1), 1.00);
    EXPECT_DOUBLE_EQ(next_zoom_level(3.0, +1), 3.0);
    EXPECT_DOUBLE_EQ(next_zoom_level(0.3, -1), 0.3);
    EXPECT_DOUBLE_EQ(next_zoom_level(9.0, -1), 3.0);
    double level = 0.3;
    for (size_t i = 1; i < platform::zoom_levels.size(); ++i)
        EXPECT_DOUBLE_EQ(level = next_zoom_level(level, +1), platform::zoom_levels[i]);
}

TEST(FileNames, LongNamesAreShortenedKeepingTheExtensionAndWholeCharacters) {
    using platform::shorten_file_name;
    EXPECT_EQ(shorten_file_name("report.txt"), "report.txt");
    const std::string exact(255, 'a');
    EXPECT_EQ(shorten_file_name(exact), exact);
    EXPECT_EQ(shorten_file_name(std::string(300, 'a') + ".tar.gz"), std::string(252, 'a') + ".gz");
    EXPECT_EQ(shorten_file_name(std::string(300, 'a')), std::string(255, 'a'));
    // The extension is too long to be one: cut like the rest.
    EXPECT_EQ(shorten_file_name("a." + std::string(300, 'b')), "a." + std::string(253, 'b'));
    // "é" is two bytes: 125 of them fit beside the extension, not half of a 126th.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    const std::string shortened = shorten_file_name(accents + ".txt");
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_EQ(shortened, accents.substr(0, 250) + ".txt");
    for (const char* name : {"x.txt", ".hidden"})
        EXPECT_EQ(shorten_file_name(name, 255), name);
}
