// The host parser: domains through UTS #46, IPv4 in all its number forms, IPv6, opaque hosts.
#include "percent_encoding.h"
#include "url.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <unicode/uidna.h>

namespace url {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
    // The length is given because the list begins with a NUL: built from the bare literal, the
    // view would end there and be empty.
    static constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
    return forbidden.find(char(c)) != std::string_view::npos;
}

// The name has been percent-decoded once by now, so a '%' still in it is refused: "%2541" arrives
// here as "%41" and fails.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 as the URL Standard asks: non-transitional, CheckBidi and CheckJoiners on; no
// STD3 rules, CheckHyphens and VerifyDnsLength off.
const UIDNA* uts46() {
    // Opened at the first non-ASCII name and kept until the process exits. If opening fails the
    // pointer stays null, and domain_to_ascii refuses such names from then on.
    static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UIDNA, IdnaDeleter>(
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status));
    }();
    return idna.get();
}

// ICU's errors for the checks that are off (CheckHyphens, VerifyDnsLength).
constexpr uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Gives the lower-case ASCII form of an already percent-decoded name, or nothing if it is empty,
// breaks an IDNA rule that is on, or holds a forbidden character.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // An ASCII domain is only lower-cased; UTS #46 processing is for the rest.
    bool simple = true;
    for (const char c : domain)
        simple = simple && static_cast<unsigned char>(c) < 0x80;
    std::string result;
    if (simple) {
        result.reserve(domain.size());
        for (const char c : domain)
            result += to_ascii_lower(c);
    } else {
        const UIDNA* idna = uts46();
        if (!idna || domain.size() > INT32_MAX / 4)
            return std::nullopt;
        // A first guess at the room needed; the loop below corrects it when the guess is too
        // small.
        result.resize(domain.size() * 4 + 64);
        for (;;) {
            // Both are reset for each pass, because ICU functions return at once when handed a
            // status that already holds a failure.
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length =
                uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), result.data(),
                                       int32_t(result.size()), &info, &status);
            // ICU reports the full length it needs on overflow, so the next pass has enough room.
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                result.resize(size_t(length));
                continue;
            }
            // IDNA violations are reported in info.errors while the status still says success, so
            // both have to be tested.
            if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors))
                return std::nullopt;
            result.resize(size_t(length));
            break;
        }
    }
    // A name that was not empty can become so: a lone soft hyphen (U+00AD) is mapped to nothing.
    if (result.empty())
        return std::nullopt;
    // Checked after the mapping, since it can bring in delimiters that were not in the input:
    // U+2100 becomes "a/c", which the '/' rules out.
    for (const char c : result)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::nullopt;
    return result;
}

// The IPv4 number parser; values past 2^32 are kept as "too large" rather than exact.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    // Empty text is no number, but a bare "0x" is: its prefix is removed, the loop sees no digits
    // and the result is 0.
    if (input.empty())
        return std::nullopt;
    int radix = 10;
    // The prefix picks the radix: "0x1F" is 31, "017" is 15, and a single "0" stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    uint64_t value = 0;
    constexpr uint64_t too_large = uint64_t(1) << 40;
    for (const char c : input) {
        int digit;
        if (is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 16 && is_ascii_hex_digit(c))
            digit = to_ascii_lower(c) - 'a' + 10;
        else
            return std::nullopt;
        // Matters for octal, where 8 and 9 pass the digit test above: "08" is not a number.
        if (digit >= radix)
            return std::nullopt;
        value = value * radix + digit;
        // Clamping at each digit keeps the next multiplication, by at most 16, far below the
        // 64-bit limit however long the input is. The clamp value exceeds the largest bound
        // parse_ipv4 tests, 2^32, so the number is still refused there.
        if (value > too_large)
            value = too_large;
    }
    return value;
}

// Returns at least one part, even for empty input, so callers may use back() without a check. The
// parts are views into `input` and must not outlive it. On the last part the count passed to
// substr is huge and gets cut to what is left.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = input.find('.', start);
        parts.push_back(input.substr(start, dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Decides whether a domain has to be an IPv4 address. One trailing dot is disregarded. "a.1"
// counts as ending in a number, so parse_host gives it to parse_ipv4, which refuses it because of
// the "a".
bool ends_in_a_number(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        // Digits alone are enough, even if they are not a valid number: "09" fails as octal, yet
        // the host must then be refused and not taken for a domain. The call at the end catches
        // the hex forms.
        bool digits = true;
        for (const char c : last)
            digits = digits && is_ascii_digit(c);
        if (digits)
            return true;
    }
    return parse_ipv4_number(last).has_value();
}

// The last number fills the bytes the earlier ones leave: "127.1" gives 127 and 1, the 1 may be up
// to 2^24 - 1, and the sum 127 * 2^24 + 1 prints as 127.0.0.1.
std::optional<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    // Besides being a rule, this keeps the shift in the range check below between 8 and 32 bits.
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (const auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    if (numbers.back() >= (uint64_t(1) << (8 * (5 - numbers.size()))))
        return std::nullopt;
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Takes the text between the brackets and returns the shortened form with brackets. `compress` is
// the index of the piece that follows "::", or -1 while none was seen. Pieces after it are first
// stored right behind it and moved to the end once their number is known.
std::optional<std::string> parse_ipv6(std::string_view input) {
    std::array<uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    size_t pointer = 0;
    auto at = [&](size_t i) {
        return i < input.size() ? input[i] : '\0';
    };
    auto hex_value = [](char c) {
        return is_ascii_digit(c) ? c - '0' : to_ascii_lower(c) - 'a' + 10;
    };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':' || input.size() < 2)
            return std::nullopt;
        pointer += 2;
        // The "::" itself takes up one piece, which stays zero, so it stands for at least one zero
        // piece.
        compress = ++piece_index;
    }
    while (pointer < input.size()) {
        if (piece_index == 8)
            return std::nullopt;
        // The colon after a piece is consumed further down, so one found here is the second of a
        // "::". A second "::" would be ambiguous and fails.
        if (input[pointer] == ':') {
            if (compress != -1)
                return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        int value = 0, length = 0;
        while (length < 4 && pointer < input.size() && is_ascii_hex_digit(input[pointer])) {
            value = value * 16 + hex_value(input[pointer]);
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.' && pointer < input.size()) {
            if (length == 0)
                return std::nullopt;
            // The digits were read as hex but belong to a decimal number, so they are read again
            // from their start.
            pointer -= size_t(length);
            // The dotted part fills two pieces, so at most six may come before it.
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (pointer < input.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (input[pointer] == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (pointer >= input.size() || !is_ascii_digit(input[pointer]))
                    return std::nullopt;
                while (pointer < input.size() && is_ascii_digit(input[pointer])) {
                    const int number = input[pointer] - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                // Two decimal numbers share a piece: 1 and then 2 give 0x0102.
                address[piece_index] = uint16_t(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (pointer < input.size() && input[pointer] == ':') {
            ++pointer;
            // A single colon has to be followed by something, so "1:" fails while "1::" goes on to
            // the branch above.
            if (pointer >= input.size())
                return std::nullopt;
        } else if (pointer < input.size()) {
            return std::nullopt;
        }
        address[piece_index] = uint16_t(value);
        ++piece_index;
    }
    // Moves the pieces after "::" to the end, last one first. For "1::2" the 2 sits at index 2
    // with `compress` 2 and `swaps` 1; it trades places with the zero at index 7.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    char piece[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // The piece before the run has already written its colon, so one more completes the
            // "::"; at the start there is none yet. The loop's own increment accounts for the last
            // piece of the run.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        std::snprintf(piece, sizeof piece, "%x", address[i]);
        out += piece;
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

// Keeps letter case and existing escapes as they are, and accepts an empty host, unlike the domain
// path in parse_host.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    for (const char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return std::nullopt;
    std::string out;
    percent_encode_into(out, input, EncodeSet::C0Control);
    return out;
}

} // namespace

// Brackets are tried first, for both kinds of host. The IPv4 test runs on the result of
// domain_to_ascii, so digits that were escaped or in full-width form are recognised as numbers
// too: "%31.1" is 1.0.0.1.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque)
        return parse_opaque_host(input);
    if (input.empty())
        return std::nullopt;
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return std::nullopt;
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

} // namespace url
