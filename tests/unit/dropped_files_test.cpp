// The loopback server that hands dropped files to the shell's script world: each byte once, in
// order, never past the size the file had when dropped, and nothing to anyone else.
#include "platform/gobject_ptr.h"
#include "platform/gui/dropped_files.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <string>
#include <vector>

namespace {

using platform::GBytesPtr;
using platform::GCharPtr;
using platform::GObjectPtr;
using platform::offer_dropped_file;
using platform::withdraw_dropped_files;

constexpr goffset mib = goffset{1} << 20;

struct Answer {
    guint status = 0;
    bool whole = false; // the body came to its announced end
    std::string body;
};

// Sends one request and runs the default main context itself until the answer is in. A blocking
// send would keep other sources of that context from being served in the meantime.
Answer ask(const std::string& url, const char* method = "GET") {
    // No proxy, whatever this machine's settings say: the server is on loopback.
    GObjectPtr<SoupSession> session(
        SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "proxy-resolver", nullptr, nullptr)));
    GObjectPtr<SoupMessage> message(soup_message_new(method, url.c_str()));
    // Lives on this stack frame and is written by the callback, so the function must not return
    // before done is set.
    struct Waiting {
        bool done = false;
        GBytesPtr bytes;
    } waiting;
    soup_session_send_and_read_async(
        session.get(), message.get(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* waiting = static_cast<Waiting*>(data);
            // A body that breaks off makes the finish call return null, which becomes whole =
            // false below; the status may still be that of a successful answer.
            waiting->bytes.reset(
                soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr));
            waiting->done = true;
        },
        &waiting);
    while (!waiting.done) // a hang is caught by the test's time-out
        g_main_context_iteration(nullptr, TRUE);
    Answer answer{soup_message_get_status(message.get()), waiting.bytes != nullptr, {}};
    if (waiting.bytes) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(waiting.bytes.get(), &size));
        // GLib may give a null pointer for empty bytes, which assign must not be handed.
        answer.body.assign(data ? data : "", size);
    }
    return answer;
}

// Gives each test a temporary folder of its own and clears both the offers and the files
// afterwards, so that no token carries over into the next test.
class DroppedFiles : public testing::Test {
protected:
    void SetUp() override {
        folder_.reset(g_dir_make_tmp("dropped-files-XXXXXX", nullptr));
        ASSERT_TRUE(folder_);
    }
    void TearDown() override {
        withdraw_dropped_files();
        // The files go first because g_rmdir removes only an empty folder. A name written twice or
        // already deleted by the test just makes g_remove fail, which is ignored.
        for (const std::string& path : written_)
            g_remove(path.c_str());
        g_rmdir(folder_.get());
    }
    // Writing a name again replaces its content, which is how the tests change a file after it was
    // offered.
    GObjectPtr<GFile> write(const char* name, const std::string& content) {
        GCharPtr path(g_build_filename(folder_.get(), name, nullptr));
        written_.emplace_back(path.get());
        EXPECT_TRUE(
            g_file_set_contents(path.get(), content.data(), gssize(content.size()), nullptr));
        return GObjectPtr<GFile>(g_file_new_for_path(path.get()));
    }
    GCharPtr folder_;
    std::vector<std::string> written_;
};

// The i / 4093 term keeps the bytes from repeating every 256, so a piece read from the wrong
// offset shows. Byte 1021 is 235, for example, while the one 4 MiB further on is 236.
std::string pattern(goffset size) {
    std::string bytes(size_t(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4093);
    return bytes;
}

TEST_F(DroppedFiles, AFileIsServedInOrderEachByteOnceAndThenTheTokenIsSpent) {
    // Takes three pieces at 4 MiB each: two full ones and a last one of 1 MiB and 5 bytes.
    const std::string content = pattern(9 * mib + 5);
    auto file = write("big.bin", content);
    const std::string url = offer_dropped_file(file.get(), goffset(content.size()));
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    const Answer first = ask(url); // no `from`: the start
    ASSERT_EQ(first.status, SOUP_STATUS_OK);
    EXPECT_TRUE(first.whole);
    EXPECT_EQ(first.body, content.substr(0, 4 * mib));
    // Neither a repeated nor a skipped piece is served, and neither refusal spoils the offer: the
    // next piece in order is still answered below.
    EXPECT_EQ(ask(url + "?from=0").status, SOUP_STATUS_NOT_FOUND) << "served twice";
    EXPECT_EQ(ask(url + "?from=" + std::to_string(8 * mib)).status, SOUP_STATUS_NOT_FOUND)
        << "a piece skipped";
    const Answer second = ask(url + "?from=" + std::to_string(4 * mib));
    const Answer last = ask(url + "?from=" + std::to_string(8 * mib));
    EXPECT_EQ(second.body, content.substr(4 * mib, 4 * mib));
    EXPECT_EQ(last.body, content.substr(8 * mib));
    EXPECT_EQ(ask(url + "?from=" + std::to_string(content.size())).status, SOUP_STATUS_NOT_FOUND)
        << "the token outlived the file";
}

TEST_F(DroppedFiles, WhatTheFileDoesAfterTheDropChangesNoLengthAndHangsNothing) {
    // It grows: the page gets the size it was shown.
    auto growing = write("growing.txt", "0123456789");
    // Offers 4 of the 10 bytes, so the length announced at the drop, not the file's own, must
    // bound the answer.
    const std::string grown = offer_dropped_file(growing.get(), 4);
    write("growing.txt", "0123456789 and more");
    const Answer four = ask(grown);
    EXPECT_EQ(four.status, SOUP_STATUS_OK);
    EXPECT_EQ(four.body, "0123");

    // It shrinks: the answer ends early, as a failed read, not a wait.
    auto shrinking = write("shrinking.txt", std::string(100, 'x'));
    // Promises 100 bytes of which only one is left when the request comes.
    const std::string shrunk = offer_dropped_file(shrinking.get(), 100);
    write("shrinking.txt", "x");
    EXPECT_FALSE(ask(shrunk).whole);

    // It goes: not found.
    auto going = write("going.txt", "gone");
    const std::string gone = offer_dropped_file(going.get(), 4);
    g_file_delete(going.get(), nullptr, nullptr);
    EXPECT_EQ(ask(gone).status, SOUP_STATUS_NOT_FOUND);

    // It said it was empty (a file in /proc): empty, never opened, however it reads.
    GObjectPtr<GFile> endless(g_file_new_for_path("/dev/zero"));
    // The device never runs out of bytes, so reading it to its end would hang; the offered size of
    // 0 has to settle the answer.
    const Answer empty = ask(offer_dropped_file(endless.get(), 0));
    EXPECT_EQ(empty.status, SOUP_STATUS_OK);
    EXPECT_TRUE(empty.whole);
    EXPECT_EQ(empty.body, "");
}

TEST_F(DroppedFiles, OnlyTheOfferedTokenReadInOrderWithGetIsAnswered) {
    auto file = write("notes.txt", "hello notes");
    const std::string url = offer_dropped_file(file.get(), 11);
    // Everything up to the last slash, which leaves out the token.
    const std::string base = url.substr(0, url.rfind('/') + 1);
    struct Case {
        std::string url;
        const char* method;
    };
    // Missing and wrong tokens, offsets that are negative, out of order or not decimal, and other
    // methods all get the same answer, so nothing tells a bad token from a bad request.
    for (const Case& c :
         {Case{base, "GET"}, Case{base + "not-a-token", "GET"}, Case{url + "?from=-1", "GET"},
          Case{url + "?from=1", "GET"}, Case{url + "?from=zero", "GET"},
          Case{url + "?from=0x0", "GET"}, Case{url, "POST"}, Case{url, "HEAD"}})
        EXPECT_EQ(ask(c.url, c.method).status, SOUP_STATUS_NOT_FOUND) << c.method << " " << c.url;
    EXPECT_EQ(ask(url).body, "hello notes") << "a wrong ask spent the token";

    // The same file can be offered again after its first token is spent; this offer is withdrawn
    // before anyone asks.
    const std::string withdrawn = offer_dropped_file(file.get(), 11);
    withdraw_dropped_files(); // a new drag
    EXPECT_EQ(ask(withdrawn).status, SOUP_STATUS_NOT_FOUND);
}

} // namespace
