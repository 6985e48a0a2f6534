#include "x11_api.hpp"

#include <dlfcn.h>

namespace veska::x11 {
namespace {

// Stores a looked-up entry into its typed slot; false when the library has none.
template <typename Fn> bool take(void* lib, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    return slot != nullptr;
}

// Opens every library (a missing one leaves its table empty) and fills the tables; whether all of
// them and every entry were found. What was opened stays open.
bool load(ClientApi& out) {
    bool all = true;
    const auto open = [&all](const char* file) {
        void* lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        all = lib != nullptr && all;
        return lib;
    };
#define VESKA_X11_LOAD(name) all = take(lib, #name, out.name) && all;
    if (void* lib = open("libxcb.so.1")) {
        VESKA_XCB_FUNCTIONS(VESKA_X11_LOAD)
    }
    if (void* lib = open("libX11.so.6")) {
        VESKA_XLIB_FUNCTIONS(VESKA_X11_LOAD)
    }
    if (void* lib = open("libX11-xcb.so.1")) {
        VESKA_XLIB_XCB_FUNCTIONS(VESKA_X11_LOAD)
    }
    if (void* lib = open("libxkbcommon.so.0")) {
        VESKA_XKB_FUNCTIONS(VESKA_X11_LOAD)
    }
    if (void* lib = open("libxkbcommon-x11.so.0")) {
        VESKA_XKB_X11_FUNCTIONS(VESKA_X11_LOAD)
    }
#undef VESKA_X11_LOAD
    return all;
}

} // namespace

const ClientApi* client() {
    static ClientApi api;
    static const bool ok = load(api);
    return ok ? &api : nullptr;
}

} // namespace veska::x11
