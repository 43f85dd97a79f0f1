/*
 * Pins down what url::parse accepts and how a parsed URL is written back by href(). Tables pair
 * each input with its expected result, covering explicit ports, relative references, other schemes
 * and inputs of a megabyte. Parsing is given no base URL, so anything without a scheme must fail.
 */
#include "platform/url/url.h"

#include <cstdint>
#include <gtest/gtest.h>

TEST(Url, EngineUrlsGiveTheirExplicitPort) {
    struct Case {
        const char* input;
        bool parses;
        // Empty both when no port was written and when it is the scheme's default: 80 vanishes
        // under http but stays under https, and 443 the other way round.
        std::optional<std::uint16_t> port;
        const char* href;
    };
    // Ports are read as decimal numbers, so 08788 becomes 8788; 65535 is the largest that fits 16
    // bits and 65536 fails the whole URL.
    const Case cases[] = {
        {"http://127.0.0.1:9000/", true, 9000, "http://127.0.0.1:9000/"},
        {"http://127.0.0.1:9000/chat/x?y#z", true, 9000, "http://127.0.0.1:9000/chat/x?y#z"},
        {"http://127.0.0.1/", true, std::nullopt, "http://127.0.0.1/"},
        {"http://127.0.0.1:80/", true, std::nullopt, "http://127.0.0.1/"},
        {"http://127.0.0.1:443/", true, 443, "http://127.0.0.1:443/"},
        {"https://127.0.0.1:443/", true, std::nullopt, "https://127.0.0.1/"},
        {"https://127.0.0.1:80/", true, 80, "https://127.0.0.1:80/"},
        {"http://localhost:8788", true, 8788, "http://localhost:8788/"},
        {"http://LOCALHOST:08788/a/../b", true, 8788, "http://localhost:8788/b"},
        {"http://127.0.0.1:65535/", true, 65535, "http://127.0.0.1:65535/"},
        {"http://127.0.0.1:65536/", false, std::nullopt, nullptr},
        {"http://[::1]:9/", true, 9, "http://[::1]:9/"},
        {"", false, std::nullopt, nullptr},
        {"/setup", false, std::nullopt, nullptr},
        {"setup", false, std::nullopt, nullptr},
        {"//127.0.0.1:9/", false, std::nullopt, nullptr},
        {"http://", false, std::nullopt, nullptr},
        {"http://127.0.0.1:x/", false, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = url::parse(c.input);
        ASSERT_EQ(url.has_value(), c.parses);
        // Rejected inputs have a null `href`, so they must leave before the comparison below.
        if (!url)
            continue;
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->href(), c.href);
    }
}

TEST(Url, BaseUrlFollowedByAPagePath) {
    // These bases are already in normal form and end in a slash, so a page path can be appended as
    // plain text and comes back unchanged.
    for (const char* base : {"http://127.0.0.1:8788/", "http://127.0.0.1:1/"}) {
        EXPECT_EQ(url::parse(std::string(base) + "")->href(), base);
        EXPECT_EQ(url::parse(std::string(base) + "setup")->href(), std::string(base) + "setup");
    }
}

TEST(Url, SchemesTheEngineMightNameParseWithoutSurprises) {
    struct Case {
        const char* input;
        const char* href;
    };
    // Script and data URLs keep their text as it stands, while a file URL drops the host
    // `localhost`.
    const Case cases[] = {
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"file://localhost/x", "file:///x"},
        {"about:blank", "about:blank"},
    };
    for (const auto& c : cases) {
        const auto url = url::parse(c.input);
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->href(), c.href);
    }
}

TEST(Url, HugeInputParses) {
    const std::string path(1 << 20, 'a');
    const auto url = url::parse("http://127.0.0.1:1/" + path);
    ASSERT_TRUE(url.has_value());
    // The path has 1,048,576 letters, plus one for its leading slash.
    EXPECT_EQ(url->pathname().size(), path.size() + 1);
    const std::string slashes(1 << 20, '/');
    EXPECT_TRUE(url::parse("http://h" + slashes).has_value());
    EXPECT_FALSE(url::parse(std::string(1 << 20, '[')).has_value());
}
