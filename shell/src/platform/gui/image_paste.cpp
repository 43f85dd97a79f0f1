#include "image_paste.h"

#include "../gobject_ptr.h"
#include "user_scripts.h"

#include <memory>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr const char* state_key = "orvel-image-paste";
constexpr const char* world = shell_world;

// What the clipboard offers, learnt when its owner changes: a paste key cannot wait for it.
struct Offer {
    bool text = false;
    std::string image_type; // "image/png" when offered, else the first other image type
};

struct State {
    GtkClipboard* clipboard;
    Offer offer;
    bool told_image = false; // what the document shown was told
};

State& state_of(gpointer view) {
    return *static_cast<State*>(g_object_get_data(G_OBJECT(view), state_key));
}

// Another application names the type, which names the page's file: only a plain subtype.
bool is_plain_image_type(const std::string& type) {
    if (!type.starts_with("image/") || type.size() == 6 || type.size() > 64)
        return false;
    for (char c : type.substr(6))
        if (!g_ascii_isalnum(c) && c != '.' && c != '+' && c != '-')
            return false;
    return true;
}

Offer offer_of(GdkAtom* targets, gint count) {
    Offer offer;
    offer.text = gtk_targets_include_text(targets, count);
    for (gint i = 0; i < count; ++i) {
        GCharPtr name(gdk_atom_name(targets[i]));
        const std::string type = name.get();
        if (!is_plain_image_type(type))
            continue;
        if (type == "image/png" || offer.image_type.empty())
            offer.image_type = type;
    }
    return offer;
}

void tell_offer(WebKitWebView* view, const Offer& offer);

// What the clipboard offers, learnt at each change of owner and told to the page's document.
void learn_offer(WebKitWebView* view, GtkClipboard* clipboard) {
    gtk_clipboard_request_targets(
        clipboard,
        [](GtkClipboard*, GdkAtom* targets, gint count, gpointer data) {
            std::unique_ptr<GWeakPtr<WebKitWebView>> weak(
                static_cast<GWeakPtr<WebKitWebView>*>(data));
            if (auto view = weak->get()) {
                Offer& offer = state_of(view.get()).offer;
                offer = targets ? offer_of(targets, count) : Offer{};
                tell_offer(view.get(), offer);
            }
        },
        new GWeakPtr<WebKitWebView>(view));
}

// In the shell's world, before the page's own listeners: a trusted paste in the app's own
// document (WebKit's, after the page has had its keydown) that brings neither text nor a file
// with content, while the shell says the clipboard holds an image, is held back; the shell is
// asked for the image through a handler only this world has, and the page gets the paste again
// with it. A paste in a frame stays the frame's.
constexpr const char* world_script = R"js(
globalThis.clipboardImage = false;
let heldPaste = null;
addEventListener("paste", e => {
  const data = e.clipboardData;
  // WebKit's own files count only with content: 2.54 gives an empty "image.png" for an image
  // it cannot read (JPEG alone, say).
  const given = data && ([...data.files].some(f => f.size > 0) ||
                         [...data.types].some(t => t !== "Files"));
  if (!e.isTrusted || !clipboardImage || given)
    return;
  e.stopImmediatePropagation();
  e.preventDefault();
  heldPaste = e.target;
  webkit.messageHandlers.orvelImagePaste.postMessage(0);
}, true);
globalThis.pasteImage = (bytes, type) => {
  const target = heldPaste;
  heldPaste = null;
  if (!target) return;
  const b = atob(bytes), a = new Uint8Array(b.length);
  for (let i = 0; i < b.length; i++) a[i] = b.charCodeAt(i);
  const data = new DataTransfer();
  data.items.add(new File([a], "image." + type.slice(6), {type}));
  target.dispatchEvent(new ClipboardEvent("paste",
    {clipboardData: data, bubbles: true, cancelable: true, composed: true}));
};)js";

constexpr const char* handler = "orvelImagePaste";

// Tells the document shown whether the clipboard holds an image and no text, when that
// changes what it knows: each document starts knowing it does not. A script run from here
// starts a JavaScript engine in this process (about 3 MiB), which a run that never copies an
// image then never needs.
void tell_offer(WebKitWebView* view, const Offer& offer) {
    const bool image = !offer.text && !offer.image_type.empty();
    if (std::exchange(state_of(view).told_image, image) == image)
        return;
    run_now(view, image ? "clipboardImage = true;" : "clipboardImage = false;", world);
}

struct Request {
    GWeakPtr<WebKitWebView> view;
    std::string type;
    Request(WebKitWebView* view, std::string type) : view(view), type(std::move(type)) {}
};

void paste_image(WebKitWebView* view, GtkClipboard* clipboard, const std::string& type) {
    gtk_clipboard_request_contents(
        clipboard, gdk_atom_intern(type.c_str(), FALSE),
        [](GtkClipboard*, GtkSelectionData* data, gpointer request_data) {
            std::unique_ptr<Request> request(static_cast<Request*>(request_data));
            auto view = request->view.get();
            gint size = 0;
            const guchar* bytes =
                data ? gtk_selection_data_get_data_with_length(data, &size) : nullptr;
            if (!view || !bytes || size <= 0)
                return; // the owner went away or served nothing: nothing is pasted
            GCharPtr encoded(g_base64_encode(bytes, gsize(size)));
            GVariantDict arguments;
            g_variant_dict_init(&arguments, nullptr);
            g_variant_dict_insert(&arguments, "bytes", "s", encoded.get());
            g_variant_dict_insert(&arguments, "type", "s", request->type.c_str());
            call_in_page(view.get(), "pasteImage(bytes, type);", g_variant_dict_end(&arguments),
                         world);
        },
        new Request(view, type));
}

// The shell's world held a paste for the image.
void on_asked(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    const State& state = state_of(view);
    if (!state.offer.text && !state.offer.image_type.empty())
        paste_image(WEBKIT_WEB_VIEW(view), state.clipboard, state.offer.image_type);
}

} // namespace

void paste_images_into(WebKitWebView* view) {
    GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
    g_object_set_data_full(G_OBJECT(view), state_key, new State{clipboard, {}},
                           [](gpointer state) { delete static_cast<State*>(state); });
    g_signal_connect_object(clipboard, "owner-change",
                            G_CALLBACK(+[](GtkClipboard* clipboard, GdkEvent*, gpointer view) {
                                learn_offer(WEBKIT_WEB_VIEW(view), clipboard);
                            }),
                            view, GConnectFlags(0));
    learn_offer(view, clipboard);
    // Each document's world starts knowing nothing of the clipboard: told at its commit, and
    // again once it has loaded.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
                             state_of(view).told_image = false;
                             tell_offer(view, state_of(view).offer);
                         }
                     }),
                     nullptr);
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view);
    run_at_document_start(view, world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world);
    webkit_user_content_manager_register_script_message_handler_in_world(scripts, handler, world);
    g_signal_connect_object(scripts, (std::string("script-message-received::") + handler).c_str(),
                            G_CALLBACK(on_asked), view, GConnectFlags(0));
}

} // namespace platform
