// The basic URL parser's state machine, without a base URL or a state override, and the URL
// serialiser. Names follow the URL Standard.
#include "percent_encoding.h"
#include "url.h"

#include <cstdint>

namespace url {
namespace {

// parse() handles one character per turn in the current state. A state that meets a character
// belonging to its successor changes `state` and steps the pointer back, so the successor reads
// that character again.
enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

constexpr char eof = '\0'; // only ever compared after checking the pointer is at the end

bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
           scheme == "ws" || scheme == "wss";
}

bool is_c0_control_or_space(char c) {
    // Without the cast, bytes of non-ASCII text would be negative where char is signed and would
    // be stripped as if they were controls.
    return static_cast<unsigned char>(c) <= 0x20;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}
// Lowers `a` but not `b`, so `b` has to be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (to_ascii_lower(a[i]) != b[i])
            return false;
    return true;
}
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_case(s, "%2e");
}
// Escaped dots have to be recognised here because the path encoder leaves '%' alone, so "%2E"
// reaches the segment test as it was typed.
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

// Strips leading and trailing C0 controls and spaces, and removes every tab and newline.
std::string preprocess(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (const char c : input)
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

} // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

// Runs one turn beyond the last character, with `at_end` set, so that the component in progress
// can be finished. `buffer` carries unfinished text from turn to turn and has to be empty when a
// new component starts, except for a drive letter passed from FileHost to Path. On failure the
// partly filled record is dropped.
std::optional<Url> parse(std::string_view raw_input) {
    const std::string input = preprocess(raw_input);
    const size_t size = input.size();
    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    // The pointer may step back to just before the start, hence the signed type.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        // The input may hold a real NUL, which equals `eof`, so the states test this flag and not
        // the character to find the end.
        const bool at_end = pointer >= std::ptrdiff_t(size);
        const char c = at_end ? eof : input[size_t(pointer)];
        const std::string_view remaining =
            at_end ? std::string_view() : std::string_view(input).substr(size_t(pointer) + 1);
        // Computed before the switch, so it is still false on the turn that sets the scheme; the
        // Scheme state therefore asks the record again.
        const bool special = url.is_special();

        switch (state) {
        case State::SchemeStart:
            if (!at_end && is_ascii_alpha(c)) {
                buffer += to_ascii_lower(c);
                state = State::Scheme;
            } else {
                return std::nullopt; // no scheme, and there is no base URL to resolve against
            }
            break;

        case State::Scheme:
            if (!at_end &&
                (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
                buffer += to_ascii_lower(c);
            } else if (!at_end && c == ':') {
                url.scheme = std::move(buffer);
                // A moved-from string has unspecified contents, so it is cleared before reuse.
                buffer.clear();
                if (url.scheme == "file") {
                    state = State::File;
                } else if (url.is_special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (remaining.starts_with('/')) {
                    state = State::PathOrAuthority;
                    ++pointer;
                } else {
                    url.has_opaque_path = true;
                    // The single item has to exist before OpaquePath runs, as that state appends
                    // to path[0].
                    url.path.assign(1, std::string());
                    state = State::OpaquePath;
                }
            } else {
                return std::nullopt;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            // Both slashes are optional for special schemes: "http:example.com" steps back here
            // and is read as if they were present. The next state skips surplus ones.
            if (c == '/' && remaining.starts_with('/'))
                ++pointer;
            else
                --pointer;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (at_end || (c != '/' && c != '\\')) {
                state = State::Authority;
                --pointer;
            }
            break;

        case State::PathOrAuthority:
            if (!at_end && c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::Authority:
            if (!at_end && c == '@') {
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (const char b : buffer) {
                    // The first colon separates name from password and is dropped. Later ones
                    // belong to the password and are written as "%3A", also after another '@'.
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    percent_encode_into(password_token_seen ? url.password : url.username,
                                        std::string_view(&b, 1), EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (at_end || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return std::nullopt;
                pointer -= std::ptrdiff_t(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer += c;
            }
            break;

        case State::Host:
            // Colons inside brackets are part of an IPv6 address, not the start of a port.
            if (!at_end && c == ':' && !inside_brackets) {
                // A port needs a host before it, whatever the scheme.
                if (buffer.empty())
                    return std::nullopt;
                auto host = parse_host(buffer, !special);
                if (!host)
                    return std::nullopt;
                url.host = std::move(*host);
                buffer.clear();
                state = State::Port;
            } else if (at_end || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --pointer;
                if (special && buffer.empty())
                    return std::nullopt;
                auto host = parse_host(buffer, !special);
                if (!host)
                    return std::nullopt;
                url.host = std::move(*host);
                buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer += c;
            }
            break;

        case State::Port:
            if (!at_end && is_ascii_digit(c)) {
                buffer += c;
            } else if (at_end || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                // A colon without digits is accepted and leaves the port absent.
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (const char digit : buffer) {
                        port = port * 10 + std::uint32_t(digit - '0');
                        // Tested at each digit, so a long run of digits cannot overflow; leading
                        // zeros do no harm.
                        if (port > 65535)
                            return std::nullopt;
                    }
                    if (default_port(url.scheme) == port)
                        url.port.reset();
                    else
                        url.port = std::uint16_t(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --pointer;
            } else {
                return std::nullopt;
            }
            break;

        case State::File:
            url.scheme = "file";
            url.host = "";
            if (!at_end && (c == '/' || c == '\\')) {
                state = State::FileSlash;
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileSlash:
            if (!at_end && (c == '/' || c == '\\')) {
                state = State::FileHost;
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileHost:
            if (at_end || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (is_windows_drive_letter(buffer)) {
                    state = State::Path; // the drive letter stays in the buffer, for the path
                } else if (buffer.empty()) {
                    url.host = "";
                    state = State::PathStart;
                } else {
                    auto host = parse_host(buffer, false);
                    if (!host)
                        return std::nullopt;
                    url.host = *host == "localhost" ? "" : std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer += c;
            }
            break;

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (at_end || (c != '/' && c != '\\'))
                    --pointer;
            } else if (!at_end && c == '?') {
                url.query = "";
                state = State::Query;
            } else if (!at_end && c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (!at_end) {
                state = State::Path;
                if (c != '/')
                    --pointer;
            }
            break;

        case State::Path:
            if (at_end || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                const bool slash = !at_end && (c == '/' || (special && c == '\\'));
                // Dot segments are resolved as they end. If no slash follows, an empty segment
                // keeps the closing slash: "/a/.." gives "/", and "/a/../b" gives "/b".
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    if (!slash)
                        url.path.emplace_back();
                } else if (is_single_dot_segment(buffer)) {
                    if (!slash)
                        url.path.emplace_back();
                } else {
                    // Applies to the first segment of a file URL, so that "C|" is stored as "C:",
                    // the form shorten_path looks for.
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url.path.push_back(std::move(buffer));
                }
                buffer.clear();
                if (!at_end && c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (!at_end && c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                // Encoding as the characters arrive means that the dot and drive letter tests see
                // encoded text; dots, colons and '|' are unchanged in the Path set.
                percent_encode_into(buffer, std::string_view(&c, 1), EncodeSet::Path);
            }
            break;

        case State::OpaquePath:
            if (!at_end && c == '?') {
                url.query = "";
                state = State::Query;
            } else if (!at_end && c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (!at_end && c == ' ') {
                // A space directly before the query or fragment is escaped, others stay: "a b ?q"
                // gives "a b%20". In a longer run of spaces that affects just the last one.
                url.path[0] +=
                    remaining.starts_with('?') || remaining.starts_with('#') ? "%20" : " ";
            } else if (!at_end) {
                percent_encode_into(url.path[0], std::string_view(&c, 1), EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (at_end || c == '#') {
                // The state that led here has set the query to "", so it can be dereferenced. A
                // lone "?" therefore leaves a query that is present but empty: href() writes it
                // back, search() omits it.
                percent_encode_into(*url.query, buffer,
                                    special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                buffer.clear();
                if (!at_end) {
                    url.fragment = "";
                    state = State::Fragment;
                }
            } else {
                buffer += c;
            }
            break;

        case State::Fragment:
            if (!at_end)
                percent_encode_into(*url.fragment, std::string_view(&c, 1), EncodeSet::Fragment);
            break;
        }

        if (pointer >= std::ptrdiff_t(size))
            break; // the run that read the end of input did not step back
    }
    return url;
}

std::string Url::host_and_port() const {
    // An absent host and an empty one both give "" when there is no port.
    if (!host)
        return "";
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::pathname() const {
    if (has_opaque_path)
        return path.empty() ? "" : path[0];
    std::string out;
    // The slash goes before each segment, so one empty segment gives "/" and no segments give "".
    for (const auto& segment : path)
        out += "/" + segment;
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a user name still counts, and is written as ":password@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += host_and_port();
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        // Without a host, a path starting with an empty segment would print as "//" and be read
        // back as an authority. For the segments "" and "bar" this gives "foo:/.//bar", which
        // parses to the same path, as the "." segment is dropped.
        out += "/.";
    }
    out += pathname();
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

} // namespace url
