// Stops the engine when the shell exits.
#pragma once

#include "platform/app.h"

#include <chrono>

inline constexpr std::chrono::milliseconds engine_grace_period{300};

struct Backend;
struct EngineChild;

// Closes the engine's standard input, waits the full grace period, then kills it.
void stop_engine(EngineChild child);

// Takes the engine out of `backend`, if it holds one, and stops it.
void stop_backend(Backend& backend);

// On the exit event: closes the engine's standard input, waits the full grace period, then
// kills it. The engine is never waited for. Every other run event is ignored.
void handle_run_event(const platform::App& app, platform::RunEvent event);
