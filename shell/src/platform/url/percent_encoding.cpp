/*
 * Decides byte by byte whether text in a given URL component must be escaped, appends the escaped
 * form to the caller's string, and turns escapes back into raw bytes. Since '%' is in none of the
 * sets, "%41" passes through the encoder unchanged and decodes to "A", so decoding does not
 * exactly undo encoding.
 */
#include "percent_encoding.h"

namespace url {

bool in_encode_set(unsigned char byte, EncodeSet set) {
    if (byte < 0x20 || byte > 0x7E)
        return true; // the C0 control percent-encode set, contained in every other set
    switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment:
        return byte == ' ' || byte == '"' || byte == '<' || byte == '>' || byte == '`';
    case EncodeSet::Query:
    case EncodeSet::SpecialQuery:
    case EncodeSet::Path:
    case EncodeSet::Userinfo: break;
    }
    // Query is these five on top of the controls; SpecialQuery adds the apostrophe, Path adds five
    // more to Query, and Userinfo adds to Path. The early returns depend on that order.
    if (byte == ' ' || byte == '"' || byte == '#' || byte == '<' || byte == '>')
        return true;
    if (set == EncodeSet::Query)
        return false;
    if (set == EncodeSet::SpecialQuery)
        return byte == '\'';
    if (byte == '?' || byte == '^' || byte == '`' || byte == '{' || byte == '}')
        return true;
    if (set == EncodeSet::Path)
        return false;
    return byte == '/' || byte == ':' || byte == ';' || byte == '=' || byte == '@' ||
           (byte >= '[' && byte <= ']') || byte == '|';
}

void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_encode_set(byte, set)) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

std::string percent_decode(std::string_view input) {
    auto value = [](char c) {
        return is_ascii_digit(c) ? c - '0' : to_ascii_lower(c) - 'a' + 10;
    };
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        // Needs two hex digits after the '%', otherwise the '%' is copied as it is: "%4" stays
        // "%4".
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out += char(value(input[i + 1]) * 16 + value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

} // namespace url
