// URL parsing as the WHATWG URL Standard defines it, for absolute URLs (no base URL).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;   // serialised: a domain, IPv4, [IPv6], opaque or empty host
    std::optional<std::uint16_t> port; // absent when none was given or it is the default
    std::vector<std::string> path;     // segments; a URL with an opaque path holds one item
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;

    std::string href() const;
    std::string protocol() const { return scheme + ":"; }
    std::string host_and_port() const; // the "host" component
    std::string hostname() const { return host.value_or(""); }
    std::string port_text() const { return port ? std::to_string(*port) : ""; }
    std::string pathname() const;
    std::string search() const { return query && !query->empty() ? "?" + *query : ""; }
    std::string hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }
};

// The basic URL parser without a base URL: a URL record, or nothing on failure.
std::optional<Url> parse(std::string_view input);

// The host parser: the serialised host, or nothing on failure. `is_opaque` for hosts of
// non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// The scheme's default port, if it is a special scheme that has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace url
