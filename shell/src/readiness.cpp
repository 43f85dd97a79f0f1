#include "readiness.h"

#include "engine_end.h"
#include "platform/ui_thread.h"
#include "platform/utf8.h"
#include "start_error.h"
#include "state.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unistd.h>

void ReadinessScanner::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        line_started_ = true;
        if (state_ == State::Marker) {
            // Match as much of the marker as these bytes hold. The marker has no line feed, so
            // a line feed here ends a line that is too short to be a readiness line.
            const std::string_view rest = readiness_marker.substr(matched_);
            const size_t available = std::min(rest.size(), bytes.size());
            size_t same = 0;
            while (same < available && bytes[same] == rest[same])
                ++same;
            if (same < available) {
                if (bytes[same] == '\n') {
                    bytes.remove_prefix(same + 1);
                    end_line();
                } else {
                    bytes.remove_prefix(same);
                    state_ = State::Skip;
                }
                continue;
            }
            bytes.remove_prefix(same);
            matched_ += same;
            if (matched_ == readiness_marker.size())
                state_ = listening_ ? State::Payload : State::Skip;
            continue;
        }
        const auto newline = bytes.find('\n');
        if (state_ == State::Payload) {
            const std::string_view piece = bytes.substr(0, newline);
            // A line ending in "\r" may stand one byte over the bound: it is dropped below.
            if (payload_.size() + piece.size() > max_readiness_payload + 1) {
                state_ = State::Skip;
                std::string().swap(payload_); // give the memory back, not just the length
            } else {
                payload_.append(piece);
            }
        }
        if (newline == std::string_view::npos)
            return;
        bytes.remove_prefix(newline + 1);
        end_line();
    }
}

void ReadinessScanner::finish() {
    if (line_started_)
        end_line();
}

void ReadinessScanner::end_line() {
    if (state_ == State::Payload) {
        if (payload_.ends_with('\r'))
            payload_.pop_back();
        if (payload_.size() <= max_readiness_payload && platform::is_valid_utf8(payload_))
            listening_ = sink_(std::move(payload_));
        payload_.clear(); // valid again after a move, and ready for the next line
    }
    state_ = State::Marker;
    matched_ = 0;
    line_started_ = false;
}

void read_engine_output(platform::UniqueFd output, report_queue::Sender reports) {
    ReadinessScanner scanner(
        [&reports](std::string payload) { return reports.send(std::move(payload)); });
    auto buffer = std::make_unique<char[]>(output_read_size);
    for (;;) {
        const ssize_t count = ::read(output.get(), buffer.get(), output_read_size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // end of output, or a read error
        scanner.feed(std::string_view(buffer.get(), size_t(count)));
    }
    scanner.finish();
    // Leaving closes the pipe and, with the sender, the queue.
}

namespace {

// Notes the value of `url` in a top-level object without building a document, so that no
// payload, however large or deeply nested, costs more than its one string.
class UrlMemberFinder final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> url;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& text) override {
        if (!at_url())
            return value();
        url = std::move(text);
        key_is_url_ = false;
        return true;
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0)
            top_is_object_ = true;
        value();
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        key_is_url_ = depth_ == 1 && name == "url";
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        value();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool top_is_object() const { return top_is_object_; }

private:
    bool at_url() const { return depth_ == 1 && key_is_url_; }
    // Any value other than a string under `url` there means the member is not a string (a
    // repeated member counts as its last value, as JSON readers commonly take it).
    bool value() {
        if (at_url())
            url.reset();
        key_is_url_ = false;
        return true;
    }

    std::size_t depth_ = 0;
    bool key_is_url_ = false;
    bool top_is_object_ = false;
};

} // namespace

std::string choose_engine_url(std::string_view payload) {
    UrlMemberFinder finder;
    const bool parsed =
        nlohmann::json::sax_parse(payload, &finder, nlohmann::json::input_format_t::json, true);
    if (parsed && finder.top_is_object() && finder.url)
        return std::move(*finder.url);
    return std::string(default_engine_url);
}

std::string engine_base_url(std::optional<std::uint16_t> port) {
    return "http://127.0.0.1:" + std::to_string(port.value_or(default_engine_port)) + "/";
}

std::optional<ReadinessReport> await_engine_readiness(platform::UniqueFd output,
                                                      std::chrono::steady_clock::duration wait) {
    auto [sender, receiver] = report_queue::make();
    std::optional<report_queue::Sender> kept;
    if (output) {
        try {
            std::thread(read_engine_output, std::move(output), std::move(sender)).detach();
        } catch (const std::system_error&) {
            // No reader: its sender is gone with it, so the wait below ends at once.
        }
    } else {
        kept.emplace(std::move(sender)); // the wait can only end by time-out
    }
    // The wait is measured from the moment the reader has started.
    auto payload = receiver.receive_until(std::chrono::steady_clock::now() + wait);
    if (!payload)
        return std::nullopt;
    return ReadinessReport{url::parse(choose_engine_url(*payload))};
}

void watch_engine_readiness(const platform::App& app, platform::UniqueFd output,
                            std::chrono::steady_clock::duration wait) {
    const auto report = await_engine_readiness(std::move(output), wait);
    if (!report) {
        show_start_error(app, engine_not_started_message());
        return;
    }
    const auto& url = report->engine_url;
    if (!url)
        return;
    const std::string base_url_text = engine_base_url(url->port);
    {
        auto& base_url = app.state<BaseUrl>();
        std::lock_guard lock(base_url.lock);
        base_url.text = base_url_text;
    }
    if (auto window = app.get_window("main")) {
        // Both are the engine's: the address it named and the one the menu builds on.
        (void)window->add_app_origin(url->href());
        (void)window->add_app_origin(base_url_text);
        // Decided on the UI thread, in turn with the engine's exit: an engine that is gone by
        // then leaves the start page with its message, never a page that cannot load.
        platform::run_on_ui_thread([app, href = url->href()] { open_engine_page(app, href); });
    }
}
