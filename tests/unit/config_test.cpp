/*
 * Pins the application's compiled-in identity and package record to literal values, and checks
 * that the window icons come in the expected sizes, in ascending order, with no transparent pixel.
 */
#include "app_config.h"
#include "window_icon_rgba.h"

#include <gtest/gtest.h>
#include <vector>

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

TEST(Configuration, WindowIconsAreEverySizeOfTheSetOpaque) {
    std::vector<int> sizes;
    for (const auto& image : platform::window_icon_images) {
        sizes.push_back(image.size);
        // Alpha is the fourth byte of each pixel, so a 16 px image is checked at 3, 7 and so on up
        // to 1023.
        for (size_t i = 3; i < size_t(image.size) * image.size * 4; i += 4)
            ASSERT_EQ(image.rgba[i], 255) << image.size << " px, pixel " << i / 4;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}
