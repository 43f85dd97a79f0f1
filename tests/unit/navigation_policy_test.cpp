#include "platform/url/navigation_policy.h"
#include "platform/zoom_levels.h"

#include <gtest/gtest.h>

using url::PageNavigation;

TEST(NavigationPolicy, AppOriginsStayTheWebAndMailGoOutEverythingElseIsDropped) {
    // The start page, the engine as it named itself, and its base URL on 127.0.0.1.
    const std::vector<url::Origin> app = {*url::origin_of("orvel://localhost/index.html"),
                                          *url::origin_of("http://localhost:8788/"),
                                          *url::origin_of("http://127.0.0.1:8788/")};
    struct Case {
        const char* target;
        PageNavigation decision;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8788/setup", PageNavigation::Stay},
        {"http://localhost:8788/chat?x=1#y", PageNavigation::Stay},
        {"HTTP://LOCALHOST:8788/", PageNavigation::Stay},
        {"http://127.0.0.1:08788/", PageNavigation::Stay}, // the same port, however written
        {"orvel://localhost/index.html", PageNavigation::Stay},
        {"http://127.0.0.1:8789/", PageNavigation::OpenExternally},  // another port: another app
        {"https://127.0.0.1:8788/", PageNavigation::OpenExternally}, // another scheme
        {"http://127.0.0.2:8788/", PageNavigation::OpenExternally},
        {"https://example.com/a?b", PageNavigation::OpenExternally},
        {"http://user:pw@example.com/", PageNavigation::OpenExternally},
        {"mailto:someone@example.com", PageNavigation::OpenExternally},
        {"MAILTO:someone@example.com", PageNavigation::OpenExternally},
        {"file:///etc/passwd", PageNavigation::Drop},
        {"file://localhost/etc/passwd", PageNavigation::Drop},
        {"javascript:alert(1)", PageNavigation::Drop},
        {"data:text/html,<p>x", PageNavigation::Drop},
        {"about:blank", PageNavigation::Drop},
        {"ftp://example.com/", PageNavigation::Drop},
        {"ssh://example.com/", PageNavigation::Drop},
        {"orvel://elsewhere/index.html", PageNavigation::Drop},
        {"x-custom:do-something", PageNavigation::Drop},
        {"steam://run/1", PageNavigation::Drop},
        {"http://", PageNavigation::Drop}, // does not parse
        {"not a url", PageNavigation::Drop},
        {"", PageNavigation::Drop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url::decide_page_navigation(app, c.target), c.decision) << c.target;
    // With no app origin at all (no engine yet), even the engine's address is elsewhere.
    EXPECT_EQ(url::decide_page_navigation({}, "http://127.0.0.1:8788/"),
              PageNavigation::OpenExternally);
}

TEST(NavigationPolicy, OriginsOfHostlessUrlsAreOpaque) {
    for (const char* text :
         {"data:,x", "javascript:1", "about:blank", "file:///tmp/x", "mailto:a@b", "not a url"})
        EXPECT_FALSE(url::origin_of(text)) << text;
    EXPECT_EQ(url::origin_of("http://Example.COM:80/x"),
              (url::Origin{"http", "example.com", std::nullopt}));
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
