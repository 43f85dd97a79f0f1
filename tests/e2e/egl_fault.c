// An EGL vendor library for libglvnd that wraps Mesa's and breaks graphics in WebKit's web
// process only, the ways field drivers fail. Its own file name says how:
//   ...empty...   every frame arrives empty: nothing is read back from what was drawn
//   ...no-egl...  the web process finds no EGL at all (the vendor refuses to load)
// Selected with __EGL_VENDOR_LIBRARY_FILENAMES; it must sit where the web process's sandbox
// can read it. Every other process gets Mesa unchanged.
#define _GNU_SOURCE
#include <EGL/egl.h>
#include <dlfcn.h>
#include <glvnd/libeglabi.h>
#include <string.h>
#include <unistd.h>

static __EGLapiImports mesa;

static int in_web_process(void) {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return 0;
    exe[length] = '\0';
    const char* base = strrchr(exe, '/');
    return strcmp(base ? base + 1 : exe, "WebKitWebProcess") == 0;
}

static void read_nothing(int x, int y, int width, int height, unsigned int format,
                         unsigned int type, void* pixels) {
    (void)x, (void)y, (void)width, (void)height, (void)format, (void)type, (void)pixels;
}

static void* get_proc_address(const char* name) {
    if (strcmp(name, "glReadPixels") == 0)
        return (void*)read_nothing;
    return mesa.getProcAddress(name);
}

EGLBoolean __egl_Main(uint32_t version, const __EGLapiExports* exports, __EGLvendorInfo* vendor,
                      __EGLapiImports* imports) {
    Dl_info self;
    if (!dladdr((void*)__egl_Main, &self) || !self.dli_fname)
        return EGL_FALSE;
    const char* name = strrchr(self.dli_fname, '/');
    name = name ? name + 1 : self.dli_fname;
    const int web = in_web_process();
    if (web && strstr(name, "no-egl"))
        return EGL_FALSE;
    void* library = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
    __PFNEGLMAINPROC mesa_main = library ? (__PFNEGLMAINPROC)dlsym(library, "__egl_Main") : NULL;
    if (!mesa_main || !mesa_main(version, exports, vendor, imports))
        return EGL_FALSE;
    if (web && strstr(name, "empty")) {
        mesa = *imports;
        imports->getProcAddress = get_proc_address;
        // Patched entry points would go around the wrapped lookup.
        imports->isPatchSupported = NULL;
        imports->initiatePatch = NULL;
        imports->releasePatch = NULL;
        imports->patchThreadAttach = NULL;
    }
    return EGL_TRUE;
}
