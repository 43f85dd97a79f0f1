/*
 * Pins the shell's menu to one submenu with chat before setup; sizes are asserted first, so a
 * short list ends the test before indexing.
 */
#include "menu.h"

#include <gtest/gtest.h>

TEST(ShellMenu, OneSubmenuWithChatThenSetup) {
    const auto menu = shell_menu();
    ASSERT_EQ(menu.submenus.size(), 1u);
    EXPECT_EQ(menu.submenus[0].title, "Orvel VT");
    ASSERT_EQ(menu.submenus[0].items.size(), 2u);
    EXPECT_EQ(menu.submenus[0].items[0].id, "chat");
    EXPECT_EQ(menu.submenus[0].items[0].label, "Chat");
    EXPECT_EQ(menu.submenus[0].items[1].id, "setup");
    EXPECT_EQ(menu.submenus[0].items[1].label, "Setup and downloads");
}
