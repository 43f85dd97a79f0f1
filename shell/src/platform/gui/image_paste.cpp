#include "image_paste.h"

#include "../gobject_ptr.h"
#include "user_scripts.h"

#include <memory>
#include <string>

namespace platform {
namespace {

constexpr const char* state_key = "orvel-image-paste";
// The shell's script runs in a world of its own, out of the page's reach.
constexpr const char* world = "orvel-image-paste";

// What the clipboard offers, learnt when its owner changes: a paste key cannot wait for it.
struct Offer {
    bool text = false;
    std::string image_type; // "image/png" when offered, else the first other image type
};

struct State {
    GtkClipboard* clipboard;
    Offer offer;
};

std::shared_ptr<State>* state_of(gpointer view) {
    return static_cast<std::shared_ptr<State>*>(g_object_get_data(G_OBJECT(view), state_key));
}

// Another application names the type; only a plain subtype goes into the page's script.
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

void learn_offer(GtkClipboard* clipboard, const std::shared_ptr<State>& state) {
    gtk_clipboard_request_targets(
        clipboard,
        [](GtkClipboard*, GdkAtom* targets, gint count, gpointer data) {
            std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
            if (auto state = weak->lock())
                state->offer = targets ? offer_of(targets, count) : Offer{};
        },
        new std::weak_ptr<State>(state));
}

std::string paste_script(const guchar* bytes, gsize size, const std::string& type) {
    GCharPtr encoded(g_base64_encode(bytes, size));
    const std::string name = "image." + type.substr(6);
    return "(() => { const b = atob('" + std::string(encoded.get()) +
           "'); const a = new Uint8Array(b.length);"
           " for (let i = 0; i < b.length; i++) a[i] = b.charCodeAt(i);"
           " const d = new DataTransfer();"
           " d.items.add(new File([a], '" +
           name + "', {type: '" + type +
           "'}));"
           " const t = document.activeElement || document.body || document.documentElement;"
           " t.dispatchEvent(new ClipboardEvent('paste',"
           " {clipboardData: d, bubbles: true, cancelable: true, composed: true})); })()";
}

struct Request {
    GWeakRef view;
    std::string type;
};

void paste_image(WebKitWebView* view, GtkClipboard* clipboard, const std::string& type) {
    auto* request = new Request{{}, type};
    g_weak_ref_init(&request->view, view);
    gtk_clipboard_request_contents(
        clipboard, gdk_atom_intern(type.c_str(), FALSE),
        [](GtkClipboard*, GtkSelectionData* data, gpointer request_data) {
            std::unique_ptr<Request> request(static_cast<Request*>(request_data));
            GObjectPtr<WebKitWebView> view(
                static_cast<WebKitWebView*>(g_weak_ref_get(&request->view)));
            g_weak_ref_clear(&request->view);
            gint size = 0;
            const guchar* bytes =
                data ? gtk_selection_data_get_data_with_length(data, &size) : nullptr;
            if (!view || !bytes || size <= 0)
                return; // the owner went away or served nothing: nothing is pasted
            run_now(view.get(), paste_script(bytes, gsize(size), request->type), world);
        },
        request);
}

bool is_paste_key(const GdkEventKey* event) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    return (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_v) ||
           (modifiers == GDK_SHIFT_MASK && (key == GDK_KEY_Insert || key == GDK_KEY_KP_Insert));
}

gboolean on_key(GtkWidget* view, GdkEventKey* event, gpointer) {
    if (!is_paste_key(event))
        return FALSE;
    const auto& state = *state_of(view);
    if (state->offer.text || state->offer.image_type.empty())
        return FALSE; // WebKit's own paste
    paste_image(WEBKIT_WEB_VIEW(view), state->clipboard, state->offer.image_type);
    return TRUE;
}

} // namespace

void paste_images_into(WebKitWebView* view) {
    GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
    auto state = std::make_shared<State>(State{clipboard, {}});
    g_object_set_data_full(
        G_OBJECT(view), state_key, new std::shared_ptr<State>(state),
        [](gpointer state) { delete static_cast<std::shared_ptr<State>*>(state); });
    g_signal_connect_object(clipboard, "owner-change",
                            G_CALLBACK(+[](GtkClipboard* clipboard, GdkEvent*, gpointer view) {
                                learn_offer(clipboard, *state_of(view));
                            }),
                            view, GConnectFlags(0));
    learn_offer(clipboard, state);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
}

} // namespace platform
