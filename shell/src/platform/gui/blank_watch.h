// Notices a view that has drawn nothing some seconds after its page loaded while its window
// was on screen: where compositing fails (a broken driver, an incomplete framebuffer), WebKit
// loads every page and shows none of them, for good, and says nothing.
#pragma once

#include "connections.h"

#include <functional>
#include <webkit2/webkit2.h>

namespace platform {

class BlankWatch {
public:
    // `on_blank` runs at most once per `watch()`; `view` must outlive the watch.
    BlankWatch(WebKitWebView* view, std::function<void()> on_blank);
    ~BlankWatch();
    BlankWatch(const BlankWatch&) = delete;
    BlankWatch& operator=(const BlankWatch&) = delete;

    // A page has loaded: watch until the view shows a frame, or give up on it as blank.
    void watch();

private:
    static gboolean tick(gpointer self);
    static void check(GdkFrameClock*, gpointer self);
    void stop();

    WebKitWebView* view_;
    std::function<void()> on_blank_;
    guint source_ = 0;
    bool clock_watched_ = false; // checks run after a paint, once layout is done
    bool check_due_ = false;
    int visible_checks_ = 0; // checks made while the window was on screen
    Connections connections_{this};
};

} // namespace platform
