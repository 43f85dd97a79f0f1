#include "utf8.h"

namespace platform {
namespace {

// How many bytes from `p` form one well-formed sequence (RFC 3629), or 0 if none does. For an
// ill-formed start, `maximal_subpart` receives the length of the longest prefix that could
// have begun a well-formed sequence (at least 1), which is replaced as one unit.
size_t sequence_length(const unsigned char* p, size_t n, size_t& maximal_subpart) {
    const unsigned char lead = p[0];
    maximal_subpart = 1;
    if (lead < 0x80)
        return 1;
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range the second byte must fall in
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    size_t taken = 1;
    while (taken <= need && taken < n) {
        const unsigned char c = p[taken];
        if (taken == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF))
            break;
        ++taken;
    }
    if (taken == need + 1)
        return taken;
    maximal_subpart = taken;
    return 0;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0, subpart = 0;
    while (i < bytes.size()) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t length = sequence_length(p + i, bytes.size() - i, subpart);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0, subpart = 0;
    while (i < bytes.size()) {
        const size_t length = sequence_length(p + i, bytes.size() - i, subpart);
        if (length) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += "\xEF\xBF\xBD";
            i += subpart;
        }
    }
    return text;
}

} // namespace platform
