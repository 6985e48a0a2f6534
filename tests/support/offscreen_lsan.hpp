// LeakSanitizer for test binaries that render the editor off-screen through Mesa's EGL on the
// test's own thread.
//
// LeakSanitizer follows the dynamic TLS blocks it saw __tls_get_addr hand out. After such a
// render it can hold a block for the main thread that is no block at all (seen: 0x13d8 to
// 0x18000024da), and its scan of that thread at exit faults ("Tracer caught signal 11"): the
// leak check itself dies, whether anything leaked or not. Without the interception it does not
// know those blocks; it still scans every thread's stack and static TLS, reports what leaked and
// finishes. Include this in exactly one source file of a test binary.
#pragma once

extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
