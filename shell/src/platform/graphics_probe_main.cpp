// orvel-vt-graphics-probe: brings up EGL as WebKit's own check does in the program that shows
// the window, but in a process of its own. Where the graphics stack aborts there (Mesa asked
// for a driver it lacks, say), only this process goes, and the shell learns it in time to keep
// WebKit from that check. Exit status 0 when EGL came up.
#include <EGL/egl.h>
#include <EGL/eglext.h>

int main() {
    const auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display)
        return 1;
    EGLDisplay display =
        get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return 1;
    eglTerminate(display);
    return 0;
}
