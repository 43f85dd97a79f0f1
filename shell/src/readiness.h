// Watches the engine's standard output for its readiness line, "ORVELVT_READY " followed by
// JSON naming its URL, then records the base URL and sends the main window there.
#pragma once

#include "platform/app.h"
#include "platform/unique_fd.h"
#include "platform/url/url.h"
#include "report_queue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view readiness_marker = "ORVELVT_READY ";
inline constexpr std::string_view default_engine_url = "http://127.0.0.1:8788/";
inline constexpr std::uint16_t default_engine_port = 8788;
inline constexpr std::chrono::seconds readiness_wait{90};
inline constexpr size_t output_read_size = 8192;
// The longest readiness payload taken. An engine URL is tens of bytes, and even the longest
// URLs that browsers accept (2 MiB) fit with room for JSON escaping; a longer line is passed
// over as it streams, so no engine output can make the shell hold more than this.
inline constexpr size_t max_readiness_payload = 4 << 20;

// Splits engine output into lines and hands on the payload of each readiness line. Other lines
// are dropped as they stream past, so memory stays flat whatever the engine writes. A readiness
// line that is not valid UTF-8, or whose payload is longer than max_readiness_payload, is
// passed over; reading goes on with the next line.
class ReadinessScanner {
public:
    // Returns false once nobody listens any more; payloads are then no longer collected.
    using PayloadSink = std::function<bool(std::string payload)>;

    explicit ReadinessScanner(PayloadSink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view bytes);
    void finish(); // end of output: a last line without a line feed still counts

private:
    enum class State { Marker, Payload, Skip };
    void end_line();

    PayloadSink sink_;
    bool listening_ = true;
    State state_ = State::Marker;
    size_t matched_ = 0; // bytes of the marker seen at the start of this line
    bool line_started_ = false;
    std::string payload_;
};

// Reads the engine's output until it ends, sending readiness payloads to the watcher.
void read_engine_output(platform::UniqueFd output, report_queue::Sender reports);

// The engine URL a payload names: the string member `url` of a top-level JSON object, else
// the default.
std::string choose_engine_url(std::string_view payload);

// "http://127.0.0.1:<port>/" for the explicit port of a parsed engine URL, 8788 without one.
std::string engine_base_url(std::optional<std::uint16_t> port);

// What the first readiness report said, if one came in time: the engine URL it names, or
// nothing when that URL does not parse.
struct ReadinessReport {
    std::optional<url::Url> engine_url;
};

// Starts the output reader and waits for the first readiness payload.
std::optional<ReadinessReport> await_engine_readiness(platform::UniqueFd output,
                                                      std::chrono::steady_clock::duration wait);

// Waits for the first readiness payload (90 seconds in the shell; tests shorten it), then
// sets BaseUrl and navigates the window "main", or shows the not-started message.
void watch_engine_readiness(const platform::App& app, platform::UniqueFd output,
                            std::chrono::steady_clock::duration wait = readiness_wait);
