/*
 * Fills the two tables of EGL and OpenGL ES pointers once per process and hands them out, or null
 * if a library or a listed entry cannot be found. gles() calls egl() first, because its lookups
 * fall back on eglGetProcAddress. Each table is built under a once flag, so a failure is
 * remembered and not retried.
 */
#include "gl_api.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace veska::gl {
namespace {

void* open_library(const char* name) {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

// Tries the library's own symbol, then get_proc if one is given; out ends up null when both fail.
template <typename T>
bool load(void* lib, const char* name, T& out, PFNEGLGETPROCADDRESSPROC get_proc) {
    void* p = dlsym(lib, name);
    if (p == nullptr && get_proc != nullptr) {
        p = reinterpret_cast<void*>(get_proc(name));
    }
    out = reinterpret_cast<T>(p);
    return out != nullptr;
}

} // namespace

bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) {
        return false;
    }
    const std::string_view all(list);
    std::size_t pos = 0;
    while (pos < all.size()) {
        const std::size_t end = std::min(all.find(' ', pos), all.size());
        // Whole names are compared, so a name that is only a prefix of a listed one does not
        // match.
        if (all.substr(pos, end - pos) == name) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

EGLDisplay surfaceless_display(const EglApi& egl) {
    // Without client extensions the query gives null, which has_extension takes as an empty list.
    if (egl.eglGetPlatformDisplayEXT == nullptr ||
        !has_extension(egl.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                       "EGL_MESA_platform_surfaceless")) {
        return EGL_NO_DISPLAY;
    }
    return egl.eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                        nullptr);
}

const EglApi* egl() {
    static EglApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = open_library("libEGL.so.1");
        if (lib == nullptr) {
            return;
        }
        bool all = load(lib, "eglGetProcAddress", api.eglGetProcAddress, nullptr);
// load stands before && so that it runs for each entry even after one has failed.
#define VESKA_LOAD(type, name) all = load(lib, #name, api.name, api.eglGetProcAddress) && all;
        VESKA_EGL_FUNCTIONS(VESKA_LOAD)
#undef VESKA_LOAD
        load(lib, "eglGetPlatformDisplayEXT", api.eglGetPlatformDisplayEXT, api.eglGetProcAddress);
        load(lib, "eglQueryDevicesEXT", api.eglQueryDevicesEXT, api.eglGetProcAddress);
        ok = all;
    });
    return ok ? &api : nullptr;
}

const GlesApi* gles() {
    static GlesApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        const EglApi* e = egl();
        void* lib = open_library("libGLESv2.so.2");
        if (lib == nullptr || e == nullptr) {
            return;
        }
        bool all = true;
#define VESKA_LOAD(type, name) all = load(lib, #name, api.name, e->eglGetProcAddress) && all;
        VESKA_GLES_FUNCTIONS(VESKA_LOAD)
#undef VESKA_LOAD
        ok = all;
    });
    return ok ? &api : nullptr;
}

} // namespace veska::gl
