// ThreadSanitizer for test binaries whose threads draw through the machine's GPU drivers.
//
// ThreadSanitizer sees what instrumented code does and what any code does through its
// interceptors (memset, calloc, pthread mutexes). The drivers (Mesa's software rasterisers, its
// EGL, its Vulkan drivers and layers, the LLVM they compile shaders with) are not instrumented:
// their own synchronisation (futexes, atomics) is invisible to it, so their intercepted calls look
// like races between two window threads that each run their own context or device. Calls made
// from inside those libraries are not checked; everything our code does still is. The same goes
// for libgcc's lock around the frame tables that LLVM registers for its compiled shaders, and for
// the X libraries (libxcb takes its two locks of one connection in either order, and leaves them
// to Xlib when Xlib closes the display): each window thread uses a connection of its own, and
// nothing of ours hands data over through their locks. The Vulkan loader stays checked: its entry
// points end in a tail call that unlocks its one lock, so an unlock would seem to come from our
// code after a lock that ThreadSanitizer had been told to ignore. Each name may match one loaded
// library only, so the Vulkan drivers and layers of Debian's packages are named one by one.
// Include this in exactly one source file of a test binary.
#pragma once

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:_dri.so\n"
           "called_from_lib:libEGL_mesa.so\n"
           "called_from_lib:libglapi.so\n"
           "called_from_lib:libLLVM\n"
           "called_from_lib:libvulkan_lvp.so\n"
           "called_from_lib:libvulkan_intel.so\n"
           "called_from_lib:libvulkan_intel_hasvk.so\n"
           "called_from_lib:libvulkan_radeon.so\n"
           "called_from_lib:libVkLayer_MESA_device_select.so\n"
           "called_from_lib:libVkLayer_khronos_validation.so\n"
           "mutex:register_frame_info\n"
           "called_from_lib:libxcb.so\n"
           "called_from_lib:libX11.so\n";
}
