/*
 * Follows a page notification through its life, by page identity until the server answers and by
 * server id afterwards. `sending` files it in `sending_`, `shown` moves it to `shown_`, and
 * entries leave `shown_` only through `drop`, which clears the activation token with them. An id
 * its page closed waits in `closing_`, where the first of `replace` and `still_closing` to come
 * claims it.
 */
#include "notification_book.h"

#include <utility>

namespace platform {

NotificationBook::Page NotificationBook::drop(std::uint32_t id) {
    auto found = shown_.find(id);
    if (found == shown_.end())
        return nullptr;
    const Page page = found->second.page;
    shown_.erase(found);
    tokens_.erase(id);
    return page;
}

NotificationBook::Replacement NotificationBook::replace(const std::string& label,
                                                        const std::string& tag) {
    if (tag.empty())
        return {};
    std::uint32_t id = 0;
    // One the page closed a moment ago is the newest of its tag: it wins over one still shown.
    for (const auto* entries : {&shown_, &closing_})
        for (const auto& [entry_id, entry] : *entries)
            if (entry.tag == tag && entry.label == label)
                id = entry_id;
    // Taking the id out of `closing_` makes a later `still_closing` answer false, so the
    // notification reusing the id is not closed. Such an id has already left `shown_`, so `drop`
    // then gives null.
    closing_.erase(id);
    return {id, drop(id)};
}

void NotificationBook::sending(Page page) {
    sending_[page] = false;
}

void NotificationBook::not_shown(Page page) {
    sending_.erase(page);
}

NotificationBook::Shown NotificationBook::shown(std::uint32_t id, Page page, std::string label,
                                                std::string tag) {
    auto pending = sending_.find(page);
    const bool closed = pending != sending_.end() && pending->second;
    if (pending != sending_.end())
        sending_.erase(pending);
    // The page closed it before the server answered: nothing is filed under `id`.
    if (closed)
        return {false, nullptr};
    // Must come before `emplace`, which leaves an existing entry for the same id as it was.
    const Page replaced = drop(id); // what the server replaced in place, if anything
    shown_.emplace(id, Entry{page, std::move(label), std::move(tag)});
    return {true, replaced};
}

std::uint32_t NotificationBook::page_closed(Page page) {
    for (auto& [id, entry] : shown_)
        if (entry.page == page) {
            // Copied because `id` refers into the entry that `drop` erases.
            const std::uint32_t closed = id;
            closing_.emplace(closed, Entry{nullptr, entry.label, entry.tag});
            drop(closed);
            return closed;
        }
    if (auto pending = sending_.find(page); pending != sending_.end())
        pending->second = true;
    return 0;
}

bool NotificationBook::still_closing(std::uint32_t id) {
    return closing_.erase(id) > 0;
}

void NotificationBook::token(std::uint32_t id, std::string token) {
    // A token for an id not in `shown_` is ignored, as no `drop` would clear it later.
    if (shown_.count(id))
        tokens_[id] = std::move(token);
}

std::optional<NotificationBook::Click> NotificationBook::clicked(std::uint32_t id) const {
    auto found = shown_.find(id);
    if (found == shown_.end())
        return std::nullopt;
    auto token = tokens_.find(id);
    return Click{found->second.page, found->second.label,
                 token == tokens_.end() ? std::string() : token->second};
}

NotificationBook::Page NotificationBook::server_closed(std::uint32_t id) {
    return drop(id);
}

} // namespace platform
