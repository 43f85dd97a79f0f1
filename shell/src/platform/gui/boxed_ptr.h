// Owners for the GUI's values that are not GObjects: WebKit's boxed types and cairo's. The
// GLib and GObject ones are in ../gobject_ptr.h.
#pragma once

#include <cairo.h>
#include <memory>
#include <webkit2/webkit2.h>

namespace platform {

// Deleters that let std::unique_ptr give back one reference when its owner is reset or goes out of
// scope. Wrapping a raw pointer adopts a reference already held and adds none, so a borrowed
// pointer must be referenced first. unique_ptr skips the deleter for null, and owners can be moved
// but not copied.
struct WebKitUserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using WebKitUserScriptPtr = std::unique_ptr<WebKitUserScript, WebKitUserScriptUnref>;

struct WebKitUserStyleSheetUnref {
    void operator()(WebKitUserStyleSheet* sheet) const { webkit_user_style_sheet_unref(sheet); }
};
using WebKitUserStyleSheetPtr = std::unique_ptr<WebKitUserStyleSheet, WebKitUserStyleSheetUnref>;

struct WebKitScriptDialogUnref {
    void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};
using WebKitScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, WebKitScriptDialogUnref>;

struct WebKitSecurityOriginUnref {
    void operator()(WebKitSecurityOrigin* origin) const { webkit_security_origin_unref(origin); }
};
using WebKitSecurityOriginPtr = std::unique_ptr<WebKitSecurityOrigin, WebKitSecurityOriginUnref>;

struct CairoSurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

// A cairo context holds its own reference on its target surface, so a CairoPtr and the
// CairoSurfacePtr it draws on may go in either order.
struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;

} // namespace platform
