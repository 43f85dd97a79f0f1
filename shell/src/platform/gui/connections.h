// Handlers a C++ object connects to GObjects it does not own, with the object as their data.
// They are disconnected when this member goes, so a signal emitted later (a view outlives its
// window's object by a few) never reaches a freed receiver; an instance that went first took
// its handlers with it and is skipped. Where the receiver is itself a GObject, connect with
// g_signal_connect_object instead.
#pragma once

#include "../gobject_ptr.h"

#include <glib-object.h>
#include <list>

namespace platform {

class Connections {
public:
    explicit Connections(gpointer receiver) : receiver_(receiver) {}
    ~Connections() {
        for (auto& weak : instances_)
            if (const auto instance = weak.get())
                g_signal_handlers_disconnect_by_data(instance.get(), receiver_);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    void connect(gpointer instance, const char* signal, GCallback handler,
                 GConnectFlags flags = GConnectFlags(0)) {
        g_signal_connect_data(instance, signal, handler, receiver_, nullptr, flags);
        forget(instance);
        instances_.emplace_back(G_OBJECT(instance));
    }

    // Disconnects the receiver's handlers on `instance` now.
    void disconnect(gpointer instance) {
        g_signal_handlers_disconnect_by_data(instance, receiver_);
        forget(instance);
    }

private:
    // Drops `instance` and those gone (with their handlers) from the list.
    void forget(gpointer instance) {
        instances_.remove_if([instance](auto& weak) {
            const auto held = weak.get();
            return !held || held.get() == instance;
        });
    }

    gpointer receiver_;
    std::list<GWeakPtr<GObject>> instances_; // each once
};

} // namespace platform
