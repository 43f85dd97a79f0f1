// Reference for the benchmarks: the least GTK 3 + WebKitGTK program that opens one 1180 by 820
// window and loads the URL it is given. It prints the CLOCK_MONOTONIC time (seconds) at which
// it asked the web view to load, so the load-request latency can be measured.
//   bare_window URL           loads URL straight away
//   bare_window --warm URL    loads about:blank first and URL once that has finished, so the
//                             latency is that of a web view whose web process is already up
//   bare_window --sandbox URL loads URL straight away from a web process in WebKit's sandbox
//   bare_window --spinner-first URL
//                             shows a page with a CSS `transform` spinner for 2 s, then URL
//   bare_window --as-shell URL
//                             sandboxed, with spell checking on (English) as the shell's
//                             window has: what the shell costs beyond its features
//   bare_window --as-shell-on-cpu URL
//                             the same, drawn on the CPU without accelerated compositing
//   bare_window --no-web-view URL
//                             the window alone, without a web view: GTK's own first frame
#include <cstdio>
#include <ctime>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

std::string target;

void load_target(WebKitWebView* view) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    webkit_web_view_load_uri(view, target.c_str());
    std::printf("load %.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9);
    std::fflush(stdout);
}

// A spinner drawn the common way: a bordered circle turned by a `transform` animation.
constexpr const char* transform_spinner =
    "<body style='background:#03141c;display:flex;align-items:center;justify-content:center;"
    "height:100vh;margin:0'><style>@keyframes r{to{transform:rotate(360deg)}}</style>"
    "<div style='width:34px;height:34px;border:3px solid #0d3a47;border-top-color:#25b6d2;"
    "border-radius:50%;animation:r 1s linear infinite'></div></body>";

} // namespace

int main(int argc, char** argv) {
    const std::string option = argc == 3 ? argv[1] : "";
    const bool warm = option == "--warm";
    const bool spinner_first = option == "--spinner-first";
    const bool on_cpu = option == "--as-shell-on-cpu";
    const bool as_shell = option == "--as-shell" || on_cpu;
    const bool no_web_view = option == "--no-web-view";
    if (argc != 2 && !warm && !spinner_first && !as_shell && !no_web_view &&
        option != "--sandbox") {
        std::fprintf(stderr, "usage: bare_window [--warm | --sandbox | --spinner-first | "
                             "--as-shell | --as-shell-on-cpu | --no-web-view] URL\n");
        return 2;
    }
    target = argv[argc - 1];
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (option == "--sandbox" || as_shell)
        webkit_web_context_set_sandbox_enabled(context, TRUE);
    if (as_shell) {
        const char* const languages[] = {"en_US", nullptr};
        webkit_web_context_set_spell_checking_languages(context, languages);
        webkit_web_context_set_spell_checking_enabled(context, TRUE);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (no_web_view) {
        gtk_widget_show_all(window);
        gtk_main();
        return 0;
    }
    GtkWidget* view = webkit_web_view_new();
    if (on_cpu)
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (warm) {
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                             static bool done = false;
                             if (event == WEBKIT_LOAD_FINISHED && !done) {
                                 done = true;
                                 load_target(v);
                             }
                         }),
                         nullptr);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
    } else if (spinner_first) {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), transform_spinner, nullptr);
        g_timeout_add_seconds(
            2,
            +[](gpointer v) {
                load_target(WEBKIT_WEB_VIEW(v));
                return G_SOURCE_REMOVE;
            },
            view);
    } else {
        load_target(WEBKIT_WEB_VIEW(view));
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
