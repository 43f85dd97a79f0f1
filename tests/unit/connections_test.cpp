// A C++ object's signal handlers go with it, whichever of it and the instance goes first.
#include "platform/gui/connections.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

using platform::Connections;
using platform::GObjectPtr;

// Hands its own address to connections, which the handler casts back, so a receiver must stay
// where it was built. Members are destroyed in reverse order, so connections goes while
// activations still exists.
struct Receiver {
    int activations = 0;
    Connections connections{this};
    static void on_activate(GSimpleAction*, GVariant*, gpointer self) {
        ++static_cast<Receiver*>(self)->activations;
    }
};

GObjectPtr<GSimpleAction> new_action() {
    return GObjectPtr<GSimpleAction>(g_simple_action_new("go", nullptr));
}

TEST(Connections, HandlersReachTheReceiverUntilItGoes) {
    auto action = new_action();
    // Holds the count outside the block, because the receiver is destroyed before it is checked.
    int seen = 0;
    {
        Receiver receiver;
        receiver.connections.connect(action.get(), "activate", G_CALLBACK(Receiver::on_activate));
        g_action_activate(G_ACTION(action.get()), nullptr);
        seen = receiver.activations;
    }
    EXPECT_EQ(seen, 1);
    // The receiver is gone: a handler left behind would write into freed memory.
    EXPECT_FALSE(g_signal_has_handler_pending(
        action.get(), g_signal_lookup("activate", G_TYPE_SIMPLE_ACTION), 0, FALSE));
}

TEST(Connections, AnInstanceThatGoesFirstIsForgottenAndOthersStayConnected) {
    // Disconnecting from an object already freed is at best a critical from GLib: fatal here.
    const GLogLevelFlags was = g_log_set_always_fatal(
        GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FATAL_MASK));
    {
        Receiver receiver;
        // Declared after the receiver and so destroyed before it: by the time the receiver
        // disconnects, neither action is left.
        auto kept = new_action();
        {
            // Two handlers on one instance, so forgetting it has to cover both and not just the
            // first.
            auto gone = new_action();
            receiver.connections.connect(gone.get(), "activate", G_CALLBACK(Receiver::on_activate));
            receiver.connections.connect(gone.get(), "activate", G_CALLBACK(Receiver::on_activate));
        }
        receiver.connections.connect(kept.get(), "activate", G_CALLBACK(Receiver::on_activate));
        g_action_activate(G_ACTION(kept.get()), nullptr);
        EXPECT_EQ(receiver.activations, 1);
    }
    // Restored only after the block, because the receiver's destructor, the step under test, runs
    // at its closing brace. The mask is process-wide and would otherwise reach later tests.
    g_log_set_always_fatal(was);
}

TEST(Connections, DisconnectingOneInstanceLeavesTheOthers) {
    Receiver receiver;
    auto first = new_action(), second = new_action();
    receiver.connections.connect(first.get(), "activate", G_CALLBACK(Receiver::on_activate));
    receiver.connections.connect(second.get(), "activate", G_CALLBACK(Receiver::on_activate));
    receiver.connections.disconnect(first.get());
    g_action_activate(G_ACTION(first.get()), nullptr);
    g_action_activate(G_ACTION(second.get()), nullptr);
    // Both actions were activated, so 2 would mean that the first is still connected, and 0 that
    // the second was lost with it.
    EXPECT_EQ(receiver.activations, 1);
}

} // namespace
