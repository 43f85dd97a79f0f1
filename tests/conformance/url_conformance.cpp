// Runs the Web Platform Tests' URL data through the parser: every case of urltestdata.json
// parsed without a base, and every case of toascii.json through host parsing. Prints each
// failing case and ends with "N passed, M failed".
#include "platform/url/url.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// JavaScript strings may hold lone surrogates, which a USVString turns into U+FFFD; the data
// spells them as \uD800-style escapes that a strict JSON reader rejects. Do the same here.
std::string replace_lone_surrogates(const std::string& text) {
    // Needs six characters from i, so asking at or past the end of the text is simply a no. That
    // lets the loop look ahead at i + 6 without a bounds check of its own.
    auto escape_at = [&](size_t i, unsigned& value) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return false;
        value = unsigned(std::stoul(text.substr(i + 2, 4), nullptr, 16));
        return true;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        unsigned value = 0, next = 0;
        if (escape_at(i, value) && value >= 0xD800 && value <= 0xDFFF) {
            if (value <= 0xDBFF && escape_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
                out += text.substr(i, 12);
                // The loop's own ++i steps over the twelfth character; the replacement branch
                // counts its six the same way.
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// Inputs known to differ for a documented reason, one per line; '#' starts a comment line.
std::set<std::string> read_known_differences(const char* path) {
    std::set<std::string> inputs;
    std::ifstream in(path);
    // Lines are matched against the decoded input exactly, spaces included. A list that cannot be
    // opened reads as an empty one.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            inputs.insert(line);
    return inputs;
}

// Only failed decides the exit status; skipped cases are reported but do not fail the run.
struct Tally {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    void fail(const std::string& what) {
        ++failed;
        std::cout << "FAIL " << what << "\n";
    }
};

void run_url_cases(const json& data, Tally& tally) {
    for (const auto& entry : data) {
        // The array mixes cases with plain strings, which serve as remarks, and cases with a base
        // are left out because the parser is called without one.
        if (!entry.is_object() || !entry["base"].is_null())
            continue;
        const std::string input = entry["input"];
        const auto url = url::parse(input);
        // Dumped as JSON so that control characters and spaces in the input stay visible in the
        // report.
        const std::string name = json(input).dump();
        if (entry.value("failure", false)) {
            if (url)
                tally.fail(name + ": expected failure, got " + url->href());
            else
                ++tally.passed;
            continue;
        }
        if (!url) {
            tally.fail(name + ": expected " + std::string(entry["href"]) + ", got failure");
            continue;
        }
        const std::pair<const char*, std::string> components[] = {
            {"href", url->href()},          {"protocol", url->protocol()},
            {"username", url->username},    {"password", url->password},
            {"host", url->host_and_port()}, {"hostname", url->hostname()},
            {"port", url->port_text()},     {"pathname", url->pathname()},
            {"search", url->search()},      {"hash", url->hash()},
        };
        std::string wrong;
        // Only the components that the case spells out are compared, and all mismatches go into
        // one message, so a case counts once however many parts differ.
        for (const auto& [key, value] : components)
            if (entry.contains(key) && entry[key] != value)
                wrong += std::string(" ") + key + "=" + json(value).dump() + " (expected " +
                         entry[key].dump() + ")";
        if (wrong.empty())
            ++tally.passed;
        else
            tally.fail(name + ":" + wrong);
    }
}

void run_host_cases(const json& data, const std::set<std::string>& known, Tally& tally) {
    for (const auto& entry : data) {
        if (!entry.is_object())
            continue;
        const std::string input = entry["input"];
        const auto host = url::parse_host(input, false);
        const std::string name = json(input).dump();
        // Known differences are checked first: one that still differs is skipped, but one that now
        // agrees is a failure, which keeps the list from going stale.
        if (known.contains(input)) {
            // A null output means that the host must be refused; otherwise host is tested before
            // it is dereferenced.
            const bool agrees =
                entry["output"].is_null() ? !host : host && entry["output"] == *host;
            if (agrees) {
                tally.fail(name + ": listed as a known difference but now passes");
            } else {
                ++tally.skipped;
                std::cout << "SKIP " << name << ": known difference of this ICU's Unicode tables\n";
            }
        } else if (entry["output"].is_null()) {
            if (host)
                tally.fail(name + ": expected failure, got " + *host);
            else
                ++tally.passed;
        } else if (!host) {
            tally.fail(name + ": expected " + std::string(entry["output"]) + ", got failure");
        } else if (entry["output"] != *host) {
            tally.fail(name + ": got " + *host + ", expected " + std::string(entry["output"]));
        } else {
            ++tally.passed;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Status 2 means that the run could not start, 1 that a case failed and 0 that none did.
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: url_conformance urltestdata.json|toascii.json [known-differences]\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The surrogates must be replaced in the raw text, since the parser would throw on them before
    // any case could run.
    const json data = json::parse(replace_lone_surrogates(text.str()));
    Tally tally;
    // The file name alone picks the kind of data: a path ending in toascii.json goes to host
    // parsing, any other to URL parsing, where a known-differences argument has no effect.
    if (std::string(argv[1]).ends_with("toascii.json"))
        run_host_cases(data, argc == 3 ? read_known_differences(argv[2]) : std::set<std::string>{},
                       tally);
    else
        run_url_cases(data, tally);
    std::cout << tally.passed << " passed, " << tally.failed << " failed";
    if (tally.skipped)
        std::cout << ", " << tally.skipped << " skipped";
    std::cout << "\n";
    return tally.failed == 0 ? 0 : 1;
}
