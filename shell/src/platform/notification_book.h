// What the shell remembers of the notifications it asked the desktop's server to show, kept
// apart from D-Bus and WebKit: which page notification a server id stands for, which one a
// tagged notification replaces, and what follows when the page or the server closes one. Each
// call says what its owner is to do; the owner holds the page notifications themselves.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform {

class NotificationBook {
public:
    using Page = const void*; // a page's notification, by identity

    // A notification of window `label` with `tag` is to be shown: the server id it replaces in
    // place (this window's shown one with that tag, or one its page closed a moment ago), or 0;
    // and the page notification that id stood for, which the owner lets go untold.
    struct Replacement {
        std::uint32_t id = 0;
        Page replaced = nullptr;
    };
    Replacement replace(const std::string& label, const std::string& tag);

    // `page` was sent to the server, which has not answered yet.
    void sending(Page page);
    // The server could not show `page`.
    void not_shown(Page page);
    // The server shows `page` as `id`. False when the page closed it meanwhile: the owner closes
    // `id` on the server. `replaced` is what the server had as `id` before, let go untold.
    struct Shown {
        bool keep = true;
        Page replaced = nullptr;
    };
    Shown shown(std::uint32_t id, Page page, std::string label, std::string tag);

    // The page closed `page`: the id to close on the server once a short wait for a replacement
    // is over (ask `still_closing`), or 0 when the server has not answered yet (it is closed when
    // it does). Either way the owner lets `page` go.
    std::uint32_t page_closed(Page page);
    // The wait is over: whether `id` is still to be closed (no replacement took its place).
    bool still_closing(std::uint32_t id);

    // The server's signals.
    void token(std::uint32_t id, std::string token);
    struct Click {
        Page page;
        std::string label;
        std::string token; // empty when the server sent none
    };
    std::optional<Click> clicked(std::uint32_t id) const;
    // The page notification to tell and let go, or null.
    Page server_closed(std::uint32_t id);

private:
    struct Entry {
        Page page = nullptr; // null once its page has closed it
        std::string label;
        std::string tag;
    };
    Page drop(std::uint32_t id);

    std::map<std::uint32_t, Entry> shown_;        // by the server's id
    std::map<std::uint32_t, Entry> closing_;      // closed by the page, not yet on the server
    std::map<std::uint32_t, std::string> tokens_; // activation tokens by the server's id
    std::map<Page, bool> sending_;                // waiting for the server; true once closed
};

} // namespace platform
