// What the running shell does when another launch forwards to it.
#pragma once

#include "platform/app.h"

#include <string>
#include <vector>

// Bus worker thread. Brings the window "main" back from the minimised state and gives it the
// focus; the forwarded arguments and directory change nothing.
void handle_second_instance(const platform::App& app, const platform::ForwardedArgs& argv,
                            const std::string& cwd);
