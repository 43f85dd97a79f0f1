// How parsing time grows with input size, for inputs shaped to stress each part of the URL
// parser. Prints nanoseconds per input byte for sizes from 128 KiB to 2 MiB: flat means linear.
#include "platform/url/url.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Appends whole units, then cuts to exactly `size` bytes, so the last unit may be partial: "ab/"
// at 131072 bytes takes 43691 copies (131073 bytes) and loses its final slash. `unit` must not be
// empty, or the loop would never end.
std::string repeat(const std::string& unit, size_t size) {
    std::string out;
    while (out.size() < size)
        out += unit;
    out.resize(size);
    return out;
}

} // namespace

int main() {
    const std::vector<std::pair<const char*, std::function<std::string(size_t)>>> shapes = {
        {"path segments",
         [](size_t n) {
             return "http://h/" + repeat("ab/", n);
         }},
        {"dot segments",
         [](size_t n) {
             return "http://h/" + repeat("a/../", n);
         }},
        {"percent-encoded path",
         [](size_t n) {
             // Both bytes of the UTF-8 letter and the space need percent-encoding. At 256 KiB the
             // cut leaves a lone \xc3 at the end.
             return "http://h/" + repeat("\xc3\xa9 ", n);
         }},
        {"query",
         [](size_t n) {
             return "http://h/?" + repeat("a=b&", n);
         }},
        {"userinfo with many @",
         [](size_t n) {
             return "http://" + repeat("a@", n) + "h/";
         }},
        {"long host",
         [](size_t n) {
             return "http://" + repeat("a", n) + "/";
         }},
        {"opaque path",
         [](size_t n) {
             return "sc:" + repeat("x ", n);
         }},
        {"slashes",
         [](size_t n) {
             return "http:" + repeat("/", n) + "h";
         }},
    };
    std::printf("%-22s", "ns per byte");
    for (size_t kib = 128; kib <= 2048; kib *= 2)
        std::printf("%10zu KiB", kib);
    std::printf("\n");
    for (const auto& [name, make] : shapes) {
        std::printf("%-22s", name);
        for (size_t kib = 128; kib <= 2048; kib *= 2) {
            // Built outside the timed span, so only parsing is measured.
            const std::string input = make(kib * 1024);
            double best = 1e30;
            for (int round = 0; round < 5; ++round) {
                const auto start = std::chrono::steady_clock::now();
                auto url = url::parse(input);
                const std::chrono::duration<double, std::nano> took =
                    std::chrono::steady_clock::now() - start;
                // The fastest of five rounds is the least disturbed by other work on the machine.
                // Dividing by the whole input, prefix included, makes sizes comparable: time that
                // grows with the square of the size would double this figure from one column to
                // the next.
                best = std::min(best, took.count() / double(input.size()));
                (void)url;
            }
            // 14 wide, to line up with the heading's ten digits plus " KiB".
            std::printf("%14.2f", best);
        }
        std::printf("\n");
    }
    return 0;
}
