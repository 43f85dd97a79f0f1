/*
 * Alternates between claiming the bus name and forwarding to its holder until one of them settles
 * the launch, a call fails or the wait runs out.
 */
#include "claim_or_forward.h"

#include "process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {

// How long a launch waits for a stopping instance to give up its name.
constexpr std::chrono::seconds closing_instance_wait{5};

Result<InstanceClaim> claim_or_forward(const BusNames& names, const std::string& address,
                                       const ForwardedCall& forwarded,
                                       const std::vector<std::string>& args,
                                       const std::string& activation_token) {
    const auto deadline = std::chrono::steady_clock::now() + closing_instance_wait;
    for (;;) {
        auto claim = claim_single_instance(names, address, forwarded);
        // Errors leave here too; only a launch that came second goes on to forward.
        if (!claim || claim->role != InstanceClaim::Role::Second)
            return claim;
        auto delivered = forward_to_running_instance(names, address, args, activation_token);
        if (!delivered)
            return delivered.error();
        // False is a refusal, not an error, so the loop goes round and tries the claim again.
        if (*delivered)
            exit_now(EXIT_SUCCESS); // the bus worker is running: no destructors
        // Tested only after a refusal, so even slow calls get one full claim and forward.
        if (std::chrono::steady_clock::now() > deadline)
            return Error{"the running instance is closing but keeps its name"};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace platform
