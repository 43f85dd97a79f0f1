// Percent-encode sets and percent-decoding, in the URL Standard's terms. Input is UTF-8; every
// byte of a non-ASCII code point falls in every set.
#pragma once

#include <string>
#include <string_view>

namespace url {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes`, percent-encoding those in `set` ("%" and two upper-case hex digits).
void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set);

std::string percent_decode(std::string_view input);

inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char to_ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace url
