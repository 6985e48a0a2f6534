// The font rasteriser and rectangle packer behind the toolkit's font atlas, compiled here from the
// system's stb headers (the toolkit library is built without them).
#define STB_RECT_PACK_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_rect_pack.h>
#include <stb_truetype.h>
