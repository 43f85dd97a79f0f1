// What the shell remembers of the notifications it asked the server to show: tags replace in
// place, a page's close waits a moment for a replacement, and a click or a close reaches the
// page notification the server's id stands for now.
#include "platform/notification_book.h"

#include <gtest/gtest.h>

namespace {

using platform::NotificationBook;

// Page notifications, by identity.
const int first = 1, second = 2, third = 3;

void show(NotificationBook& book, std::uint32_t id, const int& page, const std::string& label,
          const std::string& tag) {
    book.sending(&page);
    EXPECT_TRUE(book.shown(id, &page, label, tag).keep);
}

TEST(NotificationBook, ATagReplacesItsWindowsShownNotificationInPlace) {
    NotificationBook book;
    show(book, 7, first, "chat", "build");
    book.token(7, "token-7");
    struct Case {
        const char* label;
        const char* tag;
        std::uint32_t replaces;
    };
    // Another window's tag, no tag, another tag: nothing replaced.
    for (const Case& c : {Case{"setup", "build", 0}, Case{"chat", "", 0}, Case{"chat", "x", 0}})
        EXPECT_EQ(book.replace(c.label, c.tag).id, c.replaces) << c.label << " " << c.tag;
    const auto replacement = book.replace("chat", "build");
    EXPECT_EQ(replacement.id, 7u);
    EXPECT_EQ(replacement.replaced, &first) << "let go untold";
    EXPECT_FALSE(book.clicked(7)) << "the replaced one takes no click";
    EXPECT_EQ(book.replace("chat", "build").id, 0u) << "replaced once";
}

TEST(NotificationBook, AClickAfterAReplacementReachesTheNewNotificationWithItsOwnToken) {
    NotificationBook book;
    show(book, 7, first, "chat", "build");
    book.token(7, "old token");
    ASSERT_EQ(book.replace("chat", "build").id, 7u);
    book.sending(&second);
    // The server shows the replacement under the same id.
    const auto shown = book.shown(7, &second, "chat", "build");
    EXPECT_TRUE(shown.keep);
    EXPECT_EQ(shown.replaced, nullptr) << "the first was let go at the replacement";
    EXPECT_EQ(book.clicked(7)->token, "") << "the old token went with the old notification";
    book.token(7, "new token");
    const auto click = book.clicked(7);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->page, &second);
    EXPECT_EQ(click->label, "chat");
    EXPECT_EQ(click->token, "new token");
    book.token(99, "nobody's"); // an id the book does not hold keeps no token
    EXPECT_FALSE(book.clicked(99));
}

TEST(NotificationBook, APageClosingWaitsForAReplacementBeforeTheServerIsTold) {
    NotificationBook book;
    show(book, 7, first, "chat", "build");
    // The page closes it, and at once shows another with its tag (as WebKit does).
    EXPECT_EQ(book.page_closed(&first), 7u);
    EXPECT_FALSE(book.clicked(7));
    EXPECT_EQ(book.replace("chat", "build").id, 7u) << "the closed one's place is taken";
    EXPECT_FALSE(book.still_closing(7)) << "so the server is not told to close it";
    // No replacement: the server is told once the wait is over, once.
    show(book, 8, second, "chat", "other");
    EXPECT_EQ(book.page_closed(&second), 8u);
    EXPECT_TRUE(book.still_closing(8));
    EXPECT_FALSE(book.still_closing(8));
}

TEST(NotificationBook, ClosedBeforeShownIsClosedOnTheServerWhenItAnswers) {
    NotificationBook book;
    book.sending(&first);
    EXPECT_EQ(book.page_closed(&first), 0u) << "nothing to close yet";
    const auto shown = book.shown(7, &first, "chat", "");
    EXPECT_FALSE(shown.keep);
    EXPECT_FALSE(book.clicked(7));
    // A notification the server could not show is forgotten.
    book.sending(&second);
    book.not_shown(&second);
    EXPECT_EQ(book.page_closed(&second), 0u);
}

TEST(NotificationBook, TheServerClosingOneTellsItsPageOnce) {
    NotificationBook book;
    show(book, 7, first, "chat", "");
    show(book, 8, second, "setup", "");
    EXPECT_EQ(book.server_closed(7), &first);
    EXPECT_EQ(book.server_closed(7), nullptr);
    EXPECT_FALSE(book.clicked(7));
    EXPECT_EQ(book.clicked(8)->page, &second);
    // An id the server reuses for a new notification lets the old page go.
    book.sending(&third);
    EXPECT_EQ(book.shown(8, &third, "setup", "").replaced, &second);
    EXPECT_EQ(book.page_closed(&second), 0u) << "let go: its close changes nothing";
    EXPECT_EQ(book.clicked(8)->page, &third);
}

} // namespace
