/* Compiled as C11 by the build: the CLAP ABI header must stay usable from C, where a host or a
 * plug-in written in C would include it. The header's own static asserts run here as C. */
#include "veska/clap/clap_abi.h"

/* A record written the way a C plug-in writes its entry table. */
static bool check_init(const char* path) {
    return path != NULL;
}
static void check_deinit(void) {}
static const void* check_get_factory(const char* id) {
    return id == NULL ? NULL : NULL;
}

const clap_plugin_entry_t veska_host_clap_abi_c_check_entry = {CLAP_VERSION_INIT, check_init,
                                                               check_deinit, check_get_factory};

_Static_assert(sizeof(clap_event_transport_t) == 104, "transport as seen from C");
_Static_assert(CLAP_EVENT_MIDI2 == 12, "event types as seen from C");
