#define G_LOG_DOMAIN "orvel-file-drops"

#include "file_drops.h"

#include "../gobject_ptr.h"
#include "dropped_files.h"
#include "file_dates.h"
#include "user_scripts.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr const char* state_key = "orvel-file-drops";
constexpr const char* world = shell_world;

// In the shell's world, before the page's own listeners: while the shell says a drag from
// outside the app offers files, its trusted drop (WebKit gives it the files' URIs, hidden, and
// no files) is held back, and handed to the page again once the shell has given the files. A
// file input takes such a drop as WebKit gives it. Drags that begin in the page are the page's.
// A file is asked for a few MiB at a time, each piece a blob WebKit hands to its network process:
// the web process never holds a large file whole, and its main thread is free between pieces (a
// whole-body blob() held it about three times and kept it busy for seconds).
constexpr const char* world_script = R"js(
globalThis.shellDrop = {
  dragged: false, held: null, files: null,
  start(dragged) { this.dragged = dragged === 1; this.held = this.files = null; },
  give(files) { this.files = files; this.deliver(); },
  async read(f) {
    const parts = [];
    for (let from = 0; from < f.size;) {
      const answer = await fetch(`${f.url}?from=${from}`);
      const piece = answer.ok ? await answer.blob() : new Blob();
      if (!piece.size) throw new Error("the file ended early");
      parts.push(piece);
      from += piece.size;
    }
    return parts;
  },
  async deliver() {
    const held = this.held, files = this.files;
    if (!held || !files) return;
    this.held = this.files = null;
    const data = new DataTransfer();
    for (const f of files) {
      let parts = [];
      try { if (f.url) parts = await this.read(f); } catch (e) { parts = []; }
      data.items.add(new File(parts, f.name, {type: f.type, lastModified: f.modified}));
    }
    held.target.dispatchEvent(new DragEvent("drop", {dataTransfer: data, clientX: held.x,
      clientY: held.y, bubbles: true, cancelable: true, composed: true}));
  },
};
addEventListener("drop", e => {
  if (!e.isTrusted || !shellDrop.dragged || !e.dataTransfer || e.dataTransfer.files.length) return;
  if (e.target instanceof HTMLInputElement && e.target.type === "file") return;
  e.stopImmediatePropagation();
  e.preventDefault();
  shellDrop.dragged = false;
  shellDrop.held = { target: e.target, x: e.clientX, y: e.clientY };
  shellDrop.deliver();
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

// The drag over the view: which one, and the files it offers when it came from outside the app.
struct State {
    GWeakPtr<GdkDragContext> drag;
    std::vector<std::string> paths;
};

State* state_of(gpointer view) {
    return static_cast<State*>(g_object_get_data(G_OBJECT(view), state_key));
}

bool is_current(State& state, GdkDragContext* drag) {
    return state.drag.get().get() == drag;
}

// Tells the shell's world (which holds the drop of such a drag) and the page's types script.
void tell_files_dragged(WebKitWebView* view, bool dragged) {
    call_in_page(view, "shellDrop.start(dragged);",
                 g_variant_new_parsed("{'dragged': <%d>}", dragged ? 1.0 : 0.0), world);
    tell_page_script(view, "orvel-files-dragged", dragged ? "yes" : "no");
}

// One drop's files, looked up one after the other off the UI thread. They reach the page's
// script as a dictionary by position, and numbers: what WebKit passes as arguments.
struct Gathering {
    GWeakPtr<WebKitWebView> view;
    std::vector<std::string> paths;
    size_t next = 0;
    GVariantBuilder files;
    explicit Gathering(WebKitWebView* view) : view(view) {
        g_variant_builder_init(&files, G_VARIANT_TYPE("a{sv}"));
    }
    ~Gathering() { g_variant_builder_clear(&files); }
};

constexpr const char* wanted_attributes = G_FILE_ATTRIBUTE_STANDARD_TYPE
    "," G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME
    "," G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE "," G_FILE_ATTRIBUTE_TIME_MODIFIED
    "," G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC;

void gather_next(std::unique_ptr<Gathering> gathering);

// A regular file is offered for reading; a folder, a pipe, a device or a file that cannot be
// looked up comes as an empty file with no type, as browsers give a folder.
void add_file(Gathering& gathering, GFile* file, GFileInfo* info) {
    const bool regular = info && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR;
    GCharPtr base(g_file_get_basename(file));
    const char* display = info ? g_file_info_get_display_name(info) : nullptr;
    std::string type;
    if (regular) {
        if (const char* content = g_file_info_get_attribute_string(
                info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE)) {
            GCharPtr mime(g_content_type_get_mime_type(content));
            if (mime && std::string(mime.get()) != "application/octet-stream")
                type = mime.get();
        }
    }
    const goffset size = regular ? g_file_info_get_size(info) : 0;
    GVariantDict entry;
    g_variant_dict_init(&entry, nullptr);
    g_variant_dict_insert(&entry, "name", "s", display ? display : base.get());
    g_variant_dict_insert(&entry, "type", "s", type.c_str());
    g_variant_dict_insert(&entry, "modified", "d", double(modified_ms(info)));
    g_variant_dict_insert(&entry, "size", "d", double(size));
    g_variant_dict_insert(&entry, "url", "s",
                          regular ? offer_dropped_file(file, size).c_str() : "");
    const std::string index = std::to_string(gathering.next - 1);
    g_variant_builder_add(&gathering.files, "{sv}", index.c_str(), g_variant_dict_end(&entry));
}

void on_info(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Gathering> gathering(static_cast<Gathering*>(data));
    GErrorPtr error;
    GObjectPtr<GFileInfo> info(g_file_query_info_finish(G_FILE(file), result, out(error)));
    if (!info)
        g_debug("a dropped file could not be looked up: %s", error->message);
    add_file(*gathering, G_FILE(file), info.get());
    gather_next(std::move(gathering));
}

void gather_next(std::unique_ptr<Gathering> gathering) {
    if (gathering->next < gathering->paths.size()) {
        GObjectPtr<GFile> file(g_file_new_for_path(gathering->paths[gathering->next++].c_str()));
        g_file_query_info_async(file.get(), wanted_attributes, G_FILE_QUERY_INFO_NONE,
                                G_PRIORITY_DEFAULT, nullptr, on_info, gathering.release());
        return;
    }
    auto view = gathering->view.get();
    if (!view)
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "files", g_variant_builder_end(&gathering->files));
    call_in_page(view.get(), "shellDrop.give(Object.values(files));",
                 g_variant_dict_end(&arguments), world);
}

// Sees the drag's data before the view's own handler (WebKit's, which then tells the page the
// drag has entered): the page knows files are dragged before its dragenter.
gboolean on_any_data(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    State* state = widget ? state_of(widget) : nullptr;
    auto* drag = static_cast<GdkDragContext*>(g_value_get_object(&values[1]));
    auto* data = static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4]));
    if (!state || !drag || !data)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(widget);
    if (!is_current(*state, drag)) {
        // A new drag: what the last one offered is forgotten, read or not, until it offers
        // files of its own (a text drag after a file drag that left is text).
        state->drag.set(drag);
        state->paths.clear();
        withdraw_dropped_files();
        tell_files_dragged(view, false);
    }
    // A drag that began in this process began in a page (its text, a sortable card): whatever
    // URIs the page put in it name no file the shell reads.
    if (gtk_drag_get_source_widget(drag) ||
        gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return TRUE;
    state->paths.clear();
    const GStrvPtr uris(gtk_selection_data_get_uris(data));
    for (char** uri = uris.get(); uri && *uri; ++uri)
        if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)})
            state->paths.emplace_back(path.get());
    tell_files_dragged(view, !state->paths.empty());
    return TRUE; // keeps watching
}

// The drag leaves (GTK says so before a drop too): no more files over the page.
gboolean on_any_leave(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (widget && state_of(widget))
        // The world keeps what it knows: the drop it is to hold comes after this.
        tell_page_script(WEBKIT_WEB_VIEW(widget), "orvel-files-dragged", "no");
    return TRUE;
}

// Sees every drop before the widget's handlers (WebKit's takes it and stops the emission).
gboolean on_any_drop(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    State* state = widget ? state_of(widget) : nullptr;
    auto* drag = static_cast<GdkDragContext*>(g_value_get_object(&values[1]));
    if (!state || !is_current(*state, drag) || state->paths.empty())
        return TRUE;
    auto gathering = std::make_unique<Gathering>(WEBKIT_WEB_VIEW(widget));
    gathering->paths = std::move(state->paths);
    state->paths.clear();
    gather_next(std::move(gathering));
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
    run_at_document_start(view, world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world);
    run_at_document_start(view, files_type_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
}

} // namespace platform
