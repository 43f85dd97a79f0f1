#include "app_config.h"
#include "window_icon_rgba.h"

#include <gtest/gtest.h>

TEST(Configuration, IdentityAndPackageRecord) {
    EXPECT_EQ(config::product_name, "Orvel VT");
    EXPECT_EQ(config::version, "0.2.2");
    EXPECT_EQ(config::identifier, "ai.orvel.vt");
    EXPECT_EQ(config::package.name, "Orvel VT");
    EXPECT_EQ(config::package.version, config::version);
    EXPECT_EQ(config::package.authors, "");
    EXPECT_EQ(config::package.description, "Orvel VT desktop app");
    EXPECT_EQ(config::package.package_name, "orvel-vt");
}

TEST(Configuration, WindowIconIsA32By32OpaqueRgbaPicture) {
    static_assert(platform::window_icon_size == 32);
    ASSERT_EQ(sizeof(platform::window_icon_rgba), 4096u);
    for (size_t i = 3; i < sizeof(platform::window_icon_rgba); i += 4)
        ASSERT_EQ(platform::window_icon_rgba[i], 255) << "pixel " << i / 4;
}
