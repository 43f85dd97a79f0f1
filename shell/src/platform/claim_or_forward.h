// A launch's part in single-instance handling: become the instance, or hand over to it.
#pragma once

#include "single_instance.h"

#include <string>
#include <vector>

namespace platform {

// Claims the single-instance name, or forwards this launch (`args`, its working directory and
// `activation_token`) to the instance that holds it and ends the process with status 0. An
// instance that is stopping refuses forwards until it has given up the name, which takes it
// moments; this launch then claims the name itself.
Result<InstanceClaim> claim_or_forward(const BusNames& names, const std::string& address,
                                       const ForwardedCall& forwarded,
                                       const std::vector<std::string>& args,
                                       const std::string& activation_token);

} // namespace platform
