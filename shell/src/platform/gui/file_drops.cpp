#include "file_drops.h"

#include "../gobject_ptr.h"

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

// Hands the page the held drop again, with `files` (JSON: name, type, modified, base64 data).
std::string drop_script(const nlohmann::json& files) {
    return "(files => { const held = window.heldDrop; window.heldDrop = null; if (!held) return;"
           " const data = new DataTransfer();"
           " for (const f of files) { const b = atob(f.data); const a = new Uint8Array(b.length);"
           "   for (let i = 0; i < b.length; i++) a[i] = b.charCodeAt(i);"
           "   data.items.add(new File([a], f.name, {type: f.type, lastModified: f.modified})); }"
           " held.target.dispatchEvent(new DragEvent('drop', {dataTransfer: data,"
           "   clientX: held.x, clientY: held.y, bubbles: true, cancelable: true, composed: "
           "true}));"
           " })(" +
           files.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

struct State {
    std::vector<std::string> paths; // the files of the drag over the view, as it offers them
};

State* state_of(gpointer view) {
    return static_cast<State*>(g_object_get_data(G_OBJECT(view), state_key));
}

// One drop's files, read one after the other off the UI thread's back.
struct Reading {
    GWeakRef view;
    std::vector<std::string> paths;
    nlohmann::json files = nlohmann::json::array();
    ~Reading() { g_weak_ref_clear(&view); }
};

void read_next(std::unique_ptr<Reading> reading);

void add_file(Reading& reading, const std::string& path, const char* bytes, gsize size) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GObjectPtr<GFileInfo> info(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    // Milliseconds, as File.lastModified counts them.
    std::int64_t modified = g_get_real_time() / 1000;
    if (info && g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED))
        modified =
            std::int64_t(
                g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED)) *
                1000 +
            g_file_info_get_attribute_uint32(info.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC) /
                1000;
    GCharPtr name(g_path_get_basename(path.c_str()));
    std::string type;
    if (bytes) {
        GCharPtr content_type(g_content_type_guess(name.get(), nullptr, 0, nullptr));
        GCharPtr mime(g_content_type_get_mime_type(content_type.get()));
        if (mime && std::string(mime.get()) != "application/octet-stream")
            type = mime.get();
    }
    GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes), bytes ? size : 0));
    reading.files.push_back(
        {{"name", name.get()}, {"type", type}, {"modified", modified}, {"data", encoded.get()}});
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

bool is_regular_file(GFile* file) {
    return g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_REGULAR;
}

void read_next(std::unique_ptr<Reading> reading) {
    // Only regular files are read: a folder has no content, and a pipe or a device could make
    // the read wait forever or never end.
    while (!reading->paths.empty()) {
        GObjectPtr<GFile> file(g_file_new_for_path(reading->paths.front().c_str()));
        if (is_regular_file(file.get())) {
            g_file_load_contents_async(file.get(), nullptr, on_loaded, reading.release());
            return;
        }
        add_file(*reading, reading->paths.front(), nullptr, 0);
        reading->paths.erase(reading->paths.begin());
    }
    GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&reading->view)));
    if (!view)
        return;
    const std::string script = drop_script(reading->files);
    webkit_web_view_evaluate_javascript(view.get(), script.data(), gssize(script.size()), world,
                                        nullptr, nullptr, nullptr, nullptr);
}

void on_data(GtkWidget* view, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
             gpointer) {
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return;
    State* state = state_of(view);
    state->paths.clear();
    GStrv uris = gtk_selection_data_get_uris(data);
    for (GStrv uri = uris; uri && *uri; ++uri)
        if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)})
            state->paths.emplace_back(path.get());
    g_strfreev(uris);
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

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

} // namespace

void hand_dropped_files_to(WebKitWebView* view) {
    static const gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, on_any_drop, nullptr, nullptr);
    (void)hook;
    g_object_set_data_full(G_OBJECT(view), state_key, new State,
                           [](gpointer state) { delete static_cast<State*>(state); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
    const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new_for_world(hold_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                         nullptr, nullptr));
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                           script.get());
}

} // namespace platform
