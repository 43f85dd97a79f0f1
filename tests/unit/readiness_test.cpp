/*
 * Follows the engine's output from raw bytes to the address the shell opens: bytes are framed into
 * lines, a line starting with the marker yields a payload, the payload's JSON yields a URL, and
 * that URL's port yields the base URL. The scanner is first driven directly with chunks in memory,
 * then by a reader thread on a real pipe that passes payloads to a queue, and last through the
 * wait with its time-out. Several pipe tests close the write end before expecting an answer,
 * because that is how the reader learns that the output has ended.
 */
#include "readiness.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The output is a std::string because one case holds a NUL byte, which a plain C string would end
// at; its length of 18 is the 14-byte marker plus four bytes.
struct FramingCase {
    const char* name;
    std::string output;
    std::vector<std::string> payloads;
};

// Feeds the chunks in order to a fresh scanner and returns the payloads it reported. The chunks
// are views, so the text behind them must outlive the call.
std::vector<std::string> scan(const std::vector<std::string_view>& chunks) {
    std::vector<std::string> payloads;
    ReadinessScanner scanner([&](std::string p) {
        payloads.push_back(std::move(p));
        // True asks for further payloads; false would end the collecting after this one.
        return true;
    });
    for (auto chunk : chunks)
        scanner.feed(chunk);
    // A last line without a line feed is reported only here: "noise\nORVELVT_READY {}" would
    // otherwise give nothing.
    scanner.finish();
    return payloads;
}

// The marker counts only at the very start of a line and includes its one trailing space, so a
// second space belongs to the payload. One carriage return is removed at the line's end, not more,
// and a payload that is not UTF-8 is dropped without harming the next line.
const std::vector<FramingCase> framing_cases = {
    {"plain", "ORVELVT_READY {\"url\":\"x\"}\n", {"{\"url\":\"x\"}"}},
    {"crlf", "ORVELVT_READY {}\r\n", {"{}"}},
    {"only one cr removed", "ORVELVT_READY a\r\r\n", {"a\r"}},
    {"last line without line feed", "noise\nORVELVT_READY {}", {"{}"}},
    {"last line ends in cr", "ORVELVT_READY {}\r", {"{}"}},
    {"exactly the marker", "ORVELVT_READY \n", {""}},
    {"exactly the marker, crlf", "ORVELVT_READY \r\n", {""}},
    {"no space after the marker", "ORVELVT_READY\n", {}},
    {"cr where the space belongs", "ORVELVT_READY\r\n", {}},
    {"lower case", "orvelvt_ready {}\n", {}},
    {"space before", " ORVELVT_READY {}\n", {}},
    {"tab before", "\tORVELVT_READY {}\n", {}},
    {"marker later in the line", "x ORVELVT_READY {}\n", {}},
    {"two spaces keep the second", "ORVELVT_READY  {}\n", {" {}"}},
    {"two readiness lines", "ORVELVT_READY 1\nORVELVT_READY 2\n", {"1", "2"}},
    {"noise around", "a\n\n\nORVELVT_READY p\nb\nc", {"p"}},
    {"marker inside the payload", "ORVELVT_READY ORVELVT_READY x\n", {"ORVELVT_READY x"}},
    {"invalid utf-8 passed over", "ORVELVT_READY \xff\xfe\nORVELVT_READY ok\n", {"ok"}},
    {"invalid utf-8 noise", "\xff\xc0\x80 junk\nORVELVT_READY ok\n", {"ok"}},
    {"nul bytes kept", std::string("ORVELVT_READY a\0b\n", 18), {std::string("a\0b", 3)}},
    {"non-ascii payload",
     "ORVELVT_READY {\"url\":\"http://\xc3\xa9.test/\"}\n",
     {"{\"url\":\"http://\xc3\xa9.test/\"}"}},
    {"long noise line", std::string(200000, 'x') + "\nORVELVT_READY z\n", {"z"}},
    {"empty output", "", {}},
    {"only line feeds", "\n\n\n", {}},
};

} // namespace

TEST(ReadinessScanner, FramesLinesWhateverTheChunking) {
    for (const auto& c : framing_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan({c.output}), c.payloads) << "whole";
        std::vector<std::string_view> bytes;
        // The limit of 1000 keeps the 200000-byte noise case out of this loop and the one below,
        // where trying each split would rescan the whole text every time. That case is scanned
        // whole only.
        for (size_t i = 0; i < c.output.size() && c.output.size() < 1000; ++i)
            bytes.push_back(std::string_view(c.output).substr(i, 1));
        // The list is also empty for the long case skipped above; scanning nothing would yield no
        // payload where "z" is expected.
        if (!bytes.empty()) {
            EXPECT_EQ(scan(bytes), c.payloads) << "byte by byte";
        }
        // Both pieces are non-empty, and the cut visits each inner position: inside the marker,
        // between carriage return and line feed, and between the two bytes of "é".
        for (size_t split = 1; split < c.output.size() && c.output.size() < 1000; ++split) {
            const std::string_view all(c.output);
            EXPECT_EQ(scan({all.substr(0, split), all.substr(split)}), c.payloads)
                << "split at " << split;
        }
    }
}

TEST(ReadinessScanner, AnOverLongReadinessLineIsPassedOverAndTheNextOneTaken) {
    // The bound applies to the payload alone: neither the marker nor the removed carriage return
    // counts towards it. A line one byte over is dropped whole, not shortened.
    const std::string at_bound(max_readiness_payload, 'a');
    const std::string marker(readiness_marker);
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> payloads;
    };
    const Case cases[] = {
        {"exactly at the bound", marker + at_bound + "\n", {at_bound}},
        {"at the bound with crlf", marker + at_bound + "\r\n", {at_bound}},
        {"one byte over", marker + at_bound + "b\nORVELVT_READY next\n", {"next"}},
        {"over, then cr", marker + at_bound + "b\r\nORVELVT_READY next\n", {"next"}},
        {"over, without a line end", marker + at_bound + "bcd", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan({c.output}), c.payloads) << "whole";
        std::vector<std::string_view> pieces; // as the reader delivers them
        for (size_t at = 0; at < c.output.size(); at += output_read_size)
            pieces.push_back(std::string_view(c.output).substr(at, output_read_size));
        EXPECT_EQ(scan(pieces), c.payloads) << "in reads";
    }
}

TEST(ReadinessScanner, MemoryStaysBoundedOnAnEndlessReadinessLine) {
    // 64 MiB after the marker, fed as the reader would; only the bound may ever be held.
    std::vector<std::string> payloads;
    ReadinessScanner scanner([&](std::string p) {
        payloads.push_back(std::move(p));
        return true;
    });
    scanner.feed(readiness_marker);
    const std::string chunk(output_read_size, 'z');
    for (size_t fed = 0; fed < (64u << 20); fed += chunk.size())
        scanner.feed(chunk);
    // The leading line feed ends the endless line, which is dropped; the scanner must then
    // recognise a marker again, so exactly one payload arrives.
    scanner.feed("\nORVELVT_READY {\"url\":\"http://127.0.0.1:1/\"}\n");
    scanner.finish();
    EXPECT_EQ(payloads, std::vector<std::string>{"{\"url\":\"http://127.0.0.1:1/\"}"});
}

TEST(ReadinessScanner, StopsCollectingOnceNobodyListens) {
    int calls = 0;
    ReadinessScanner scanner([&](std::string) {
        ++calls;
        return false;
    });
    // All three lines come in one feed, so the refusal has to take effect in the middle of a
    // chunk, and finish must not call back again either.
    scanner.feed("ORVELVT_READY 1\nORVELVT_READY 2\nORVELVT_READY 3\n");
    scanner.finish();
    EXPECT_EQ(calls, 1);
}

struct UrlChoiceCase {
    const char* payload;
    const char* url;
};

TEST(ChooseEngineUrl, TakesTheStringMemberUrlOfATopLevelObjectElseTheDefault) {
    const char* fallback = "http://127.0.0.1:8788/";
    // The payload must be a single strict JSON document, so trailing text, a trailing comma or a
    // comment gives the default. An empty string is still a string and is returned as it is, not
    // replaced by the default.
    const UrlChoiceCase cases[] = {
        {R"({"url":"http://127.0.0.1:9000/"})", "http://127.0.0.1:9000/"},
        {R"(  {"url" : "a", "other": [1, {"url": 2}]}  )", "a"},
        {R"({"url":""})", ""},
        {R"({"url":"\u0041\/"})", "A/"},
        {R"({"x":{"url":"nested"}})", fallback},
        {R"({"url":5})", fallback},
        {R"({"url":null})", fallback},
        {R"({"url":true})", fallback},
        {R"({"url":{}})", fallback},
        {R"({"url":["a"]})", fallback},
        {R"({"other":"x"})", fallback},
        {R"({})", fallback},
        {R"({"url":"a","url":5})", fallback}, // the last of repeated members counts
        {R"({"url":5,"url":"b"})", "b"},
        {R"(["url","a"])", fallback},
        {R"("http://127.0.0.1:9/")", fallback},
        {"http://127.0.0.1:9/", fallback}, // a bare URL is not JSON
        {"", fallback},
        {R"({"url":"a"} trailing)", fallback},
        {R"({"url":"a"}{})", fallback},
        {R"({"url":"a",})", fallback},
        {R"({'url':'a'})", fallback},
        {"{\"url\":\"a\"} /* comment */", fallback},
        {"{\"url\":\"a\x01\"}", fallback}, // raw control character in a string
        {"{\"url\":\"\xff\"}", fallback},  // not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_engine_url(c.payload), c.url) << c.payload;
}

TEST(ChooseEngineUrl, DeepNestingIsJustNotAnObjectWithUrl) {
    // At this depth a parser that recursed once per bracket could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(choose_engine_url(deep), "http://127.0.0.1:8788/");
    // The deep value stands before the url member, so it has to be passed over, not merely
    // rejected, for "u" to be found.
    const std::string deep_object = R"({"a":)" + deep + R"(,"url":"u"})";
    EXPECT_EQ(choose_engine_url(deep_object), "u");
}

struct EngineUrlCase {
    const char* payload;
    const char* base_url; // nullptr: the URL does not parse, BaseUrl stays unset
    const char* navigate_to;
};

TEST(EngineReadiness, PayloadGivesBaseUrlAndNavigationTarget) {
    const EngineUrlCase cases[] = {
        {R"({"url":"http://127.0.0.1:9000/chat?x=1"})", "http://127.0.0.1:9000/",
         "http://127.0.0.1:9000/chat?x=1"},
        {R"({"url":"http://localhost:9001"})", "http://127.0.0.1:9001/", "http://localhost:9001/"},
        {R"({"url":"http://127.0.0.1/"})", "http://127.0.0.1:8788/", "http://127.0.0.1/"},
        {R"({"url":"http://127.0.0.1:80/"})", "http://127.0.0.1:8788/", "http://127.0.0.1/"},
        {R"({"url":"https://127.0.0.1:443/"})", "http://127.0.0.1:8788/", "https://127.0.0.1/"},
        {R"({"url":"https://127.0.0.1:8443/"})", "http://127.0.0.1:8443/",
         "https://127.0.0.1:8443/"},
        {R"({"url":"https://127.0.0.1:80/"})", "http://127.0.0.1:80/", "https://127.0.0.1:80/"},
        {R"({"url":"HTTP://127.0.0.1:00009000"})", "http://127.0.0.1:9000/",
         "http://127.0.0.1:9000/"},
        {"", "http://127.0.0.1:8788/", "http://127.0.0.1:8788/"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:8788/", "http://127.0.0.1:8788/"},
        {R"({"url":""})", nullptr, nullptr},
        {R"({"url":"/setup"})", nullptr, nullptr},
        {R"({"url":"127.0.0.1:9000"})", nullptr, nullptr}, // a scheme "127.0.0.1"? no: no scheme
        {R"({"url":"http://127.0.0.1:70000/"})", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto url = url::parse(choose_engine_url(c.payload));
        // Without a parsed URL there is no port or href to read, so the case ends here.
        if (!c.base_url) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(engine_base_url(url->port), c.base_url);
        EXPECT_EQ(url->href(), c.navigate_to);
    }
}

TEST(ReadEngineOutput, SendsPayloadsOverARealPipeAndClosesTheQueueAtTheEnd) {
    auto pipe = make_pipe();
    auto [sender, receiver] = report_queue::make();
    std::thread reader(read_engine_output, std::move(pipe.read), std::move(sender));
    write_all(pipe.write.get(), "starting\r\nORVELVT_READY {\"url\":");
    write_all(pipe.write.get(), "\"http://127.0.0.1:1/\"}\r\nmore\nORVELVT_READY second");
    // Closing the write end gives the reader its end of output. Without it the join below would
    // never return, and "second", which has no line feed, would not be reported.
    pipe.write.reset();
    reader.join();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    EXPECT_EQ(receiver.receive_until(deadline), R"({"url":"http://127.0.0.1:1/"})");
    EXPECT_EQ(receiver.receive_until(deadline), "second");
    EXPECT_EQ(receiver.receive_until(deadline), std::nullopt);
}

TEST(AwaitEngineReadiness, ReportQueuedBeforeTheEngineExitedStillArrives) {
    auto pipe = make_pipe();
    write_all(pipe.write.get(), "ORVELVT_READY {\"url\":\"http://127.0.0.1:4321/\"}\n");
    pipe.write.reset();
    // The output has already ended when the wait begins, so the queued report must win over the
    // end of output.
    const auto report = await_engine_readiness(std::move(pipe.read), 10s);
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->engine_url.has_value());
    EXPECT_EQ(report->engine_url->port, 4321);
}

TEST(AwaitEngineReadiness, OutputEndingFirstEndsTheWaitAtOnce) {
    auto pipe = make_pipe();
    write_all(pipe.write.get(), "crashing\n");
    pipe.write.reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(await_engine_readiness(std::move(pipe.read), 60s).has_value());
    // Half the time-out leaves a slow machine ample room yet still proves that the wait was cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // nowhere near the wait
}

TEST(AwaitEngineReadiness, WithoutOutputOnlyTheTimeOutEndsTheWait) {
    const auto start = std::chrono::steady_clock::now();
    // With no descriptor there is no output whose end could finish the wait early, so the full 200
    // ms must pass.
    EXPECT_FALSE(await_engine_readiness(platform::UniqueFd(), 200ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(AwaitEngineReadiness, ReadinessAfterTheWaitIsIgnored) {
    auto pipe = make_pipe();
    // The thread borrows the bare descriptor while the pipe keeps ownership. The write end stays
    // open during the wait, so the time-out ends it and not the end of output.
    const int writer_end = pipe.write.get();
    std::thread late([&] {
        std::this_thread::sleep_for(400ms);
        write_all(writer_end, "ORVELVT_READY {}\n");
    });
    EXPECT_FALSE(await_engine_readiness(std::move(pipe.read), 100ms).has_value());
    // Joined before the pipe goes out of scope, or the thread could write to a closed descriptor.
    late.join();
}

TEST(AwaitEngineReadiness, OutputIsDrainedAfterReadinessSoTheEngineNeverBlocks) {
    auto pipe = make_pipe();
    write_all(pipe.write.get(), "ORVELVT_READY {}\n");
    ASSERT_TRUE(await_engine_readiness(std::move(pipe.read), 10s).has_value());
    // Far more than a pipe holds; this only returns if someone keeps reading.
    const std::string line(8191, 'y');
    // 4096 writes of 8191 bytes come to just under 32 MiB.
    for (int i = 0; i < 4096; ++i) {
        write_all(pipe.write.get(), line);
        // A line feed follows every second write only, so each line spans two writes and holds
        // 16382 bytes.
        write_all(pipe.write.get(), i % 2 ? "\n" : "");
    }
    SUCCEED();
}
