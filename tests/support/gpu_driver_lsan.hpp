// LeakSanitizer for test binaries that paint into X11 windows through Mesa's EGL.
//
// When the host destroys its window while the editor is still painting into the child, Mesa's
// software EGL asks the server for the geometry of a drawable that is gone and drops the error
// reply libxcb allocated for it (36 bytes a time). Whether it happens depends on which thread
// wins, so it shows as an occasional leak. The stacks end in libxcb (Debian builds it without
// frame pointers), so the only handle a suppression has is that library: our own xcb replies and
// events are all freed through owning pointers. Include this in exactly one source file of a
// test binary.
#pragma once

extern "C" const char* __lsan_default_suppressions() { return "leak:libxcb.so\n"; }
