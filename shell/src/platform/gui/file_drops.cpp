#include "file_drops.h"

#include "../gobject_ptr.h"
#include "file_dates.h"
#include "user_scripts.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr const char* state_key = "orvel-file-drops";
// The shell's scripts run in a world of their own: pages neither see nor stop them.
constexpr const char* world = "orvel-file-drops";

// Before the page's own listeners: a trusted drop of files, which WebKit gives with a URI list it
// keeps to itself (it hides file URIs from pages) and no files, is held back (nor does WebKit
// insert the paths as text), and its place is kept for the one with files.
constexpr const char* hold_script = R"js(
addEventListener("drop", e => {
  const data = e.dataTransfer;
  if (!e.isTrusted || !data || data.files.length || !data.types.includes("text/uri-list")) return;
  if (data.getData("text/uri-list")) return;
  e.stopImmediatePropagation();
  e.preventDefault();
  window.heldDrop = { target: e.target, x: e.clientX, y: e.clientY };
}, true);)js";

// In the page's own world: while files are dragged over the page, the drag's types include
// "Files", as browsers give them, so a page that accepts only files lets the drop happen. The
// shell says when files are dragged in an event only this script listens for: no global.
constexpr const char* files_type_script = R"js((() => {
  let filesDragged = false;
  addEventListener("orvel-files-dragged", event => { filesDragged = event.detail === "yes"; },
                   true);
  const types = Object.getOwnPropertyDescriptor(DataTransfer.prototype, "types");
  Object.defineProperty(DataTransfer.prototype, "types", { configurable: true, enumerable: true,
    get() {
      const list = types.get.call(this);
      return filesDragged && list.includes("text/uri-list") && !list.includes("Files")
          ? [...list, "Files"] : list;
    } });
})();)js";

void tell_files_dragged(WebKitWebView* view, bool dragged) {
    tell_page_script(view, "orvel-files-dragged", dragged ? "yes" : "no");
}

// Hands the page the held drop again, with `files` (JSON: name, type, modified, base64 data).
std::string drop_script(const nlohmann::json& files) {
    return "(files => { const held = window.heldDrop; window.heldDrop = null; if (!held) return;"
           " const data = new DataTransfer();"
           " for (const f of files) { const b = atob(f.data); const a = new Uint8Array(b.length);"
           "   for (let i = 0; i < b.length; i++) a[i] = b.charCodeAt(i);"
           "   data.items.add(new File([a], f.name, {type: f.type, lastModified: f.modified})); }"
           " held.target.dispatchEvent(new DragEvent('drop', {dataTransfer: data,"
           "   clientX: held.x, clientY: held.y,"
           "   bubbles: true, cancelable: true, composed: true}));"
           " })(" +
           files.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

struct State {
    std::vector<std::string> paths; // the files of the drag over the view, as it offers them
};

State* state_of(gpointer view) {
    return static_cast<State*>(g_object_get_data(G_OBJECT(view), state_key));
}

// A drop's files travel whole, as one script; beyond this together they would cost the shell
// several times their size in memory. A file input streams them instead.
constexpr goffset max_drop_bytes = goffset{256} << 20;

// One drop's files, read one after the other off the UI thread's back.
struct Reading {
    GWeakRef view;
    std::vector<std::string> paths;
    nlohmann::json files = nlohmann::json::array();
    std::int64_t modified = 0; // of the file being read
    goffset bytes = 0;
    std::vector<std::string> too_large; // display names of the files left out
    ~Reading() { g_weak_ref_clear(&view); }
};

void read_next(std::unique_ptr<Reading> reading);

// The file just read (or, with no bytes, one that is not read), with its modification time.
void add_file(Reading& reading, const std::string& path, const char* bytes, gsize size) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    std::string type;
    if (bytes) {
        GCharPtr content_type(g_content_type_guess(name.get(), nullptr, 0, nullptr));
        GCharPtr mime(g_content_type_get_mime_type(content_type.get()));
        if (mime && std::string(mime.get()) != "application/octet-stream")
            type = mime.get();
    }
    GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes), bytes ? size : 0));
    reading.files.push_back({{"name", name.get()},
                             {"type", type},
                             {"modified", reading.modified},
                             {"data", encoded.get()}});
}

void on_loaded(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    char* bytes = nullptr;
    gsize size = 0;
    const bool read =
        g_file_load_contents_finish(G_FILE(file), result, &bytes, &size, nullptr, nullptr);
    GCharPtr owned(bytes);
    add_file(*reading, reading->paths.front(), read ? bytes : nullptr, size);
    reading->paths.erase(reading->paths.begin());
    read_next(std::move(reading));
}

// Tells the user which files a drop left out, and why.
void tell_too_large(WebKitWebView* view, const std::vector<std::string>& names) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const std::string what = names.size() == 1 ? "\u201c" + names.front() + "\u201d"
                                               : std::to_string(names.size()) + " files";
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "Could not drop %s", what.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "Files dropped at once can be up to 256 MB together. Choose larger ones with the "
        "page's own button for files.");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void read_next(std::unique_ptr<Reading> reading) {
    // Only regular files are read: a folder has no content, and a pipe or a device could make
    // the read wait forever or never end.
    while (!reading->paths.empty()) {
        const std::string path = reading->paths.front();
        GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                     G_FILE_ATTRIBUTE_STANDARD_TYPE
                                                     "," G_FILE_ATTRIBUTE_STANDARD_SIZE
                                                     "," G_FILE_ATTRIBUTE_TIME_MODIFIED
                                                     "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
                                                     G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
        reading->modified = modified_ms(info.get());
        if (info && g_file_info_get_file_type(info.get()) == G_FILE_TYPE_REGULAR) {
            reading->bytes += g_file_info_get_size(info.get());
            if (reading->bytes <= max_drop_bytes) {
                g_file_load_contents_async(file.get(), nullptr, on_loaded, reading.release());
                return;
            }
            GCharPtr name(g_filename_display_basename(path.c_str()));
            reading->too_large.emplace_back(name.get());
        } else {
            add_file(*reading, path, nullptr, 0);
        }
        reading->paths.erase(reading->paths.begin());
    }
    GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&reading->view)));
    if (!view)
        return;
    if (!reading->too_large.empty())
        tell_too_large(view.get(), reading->too_large);
    run_now(view.get(), drop_script(reading->files), world);
}

// Sees the drag's data before the view's own handler (WebKit's, which then tells the page the
// drag has entered): the page knows files are dragged before its dragenter.
gboolean on_any_data(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    State* state = widget ? state_of(widget) : nullptr;
    auto* data = static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4]));
    if (!state || !data ||
        gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return TRUE;
    state->paths.clear();
    GStrv uris = gtk_selection_data_get_uris(data);
    for (GStrv uri = uris; uri && *uri; ++uri)
        if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)})
            state->paths.emplace_back(path.get());
    g_strfreev(uris);
    tell_files_dragged(WEBKIT_WEB_VIEW(widget), !state->paths.empty());
    return TRUE; // keeps watching
}

// The drag leaves (GTK says so before a drop too): no more files over the page.
gboolean on_any_leave(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (widget && state_of(widget))
        tell_files_dragged(WEBKIT_WEB_VIEW(widget), false);
    return TRUE;
}

// Sees every drop before the widget's handlers (WebKit's takes it and stops the emission).
gboolean on_any_drop(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    State* state = widget ? state_of(widget) : nullptr;
    if (!state || state->paths.empty())
        return TRUE;
    auto reading = std::make_unique<Reading>();
    g_weak_ref_init(&reading->view, widget);
    reading->paths = std::move(state->paths);
    state->paths.clear();
    read_next(std::move(reading));
    return TRUE; // keeps watching
}

} // namespace

void hand_dropped_files_to(WebKitWebView* view) {
    // Hooks, once for all views: they see each emission before any handler.
    static const bool hooked = [] {
        g_signal_add_emission_hook(g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET), 0,
                                   on_any_data, nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("drag-leave", GTK_TYPE_WIDGET), 0, on_any_leave,
                                   nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, on_any_drop,
                                   nullptr, nullptr);
        return true;
    }();
    (void)hooked;
    g_object_set_data_full(G_OBJECT(view), state_key, new State,
                           [](gpointer state) { delete static_cast<State*>(state); });
    run_at_document_start(view, hold_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world);
    run_at_document_start(view, files_type_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
}

} // namespace platform
