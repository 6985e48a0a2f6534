# veska_embed_file(<out_var> <namespace> <prefix> <symbol> <file> <gen_dir>)
# Writes <gen_dir>/<symbol>.cpp, whose object holds the bytes of <file> (assembled in with
# .incbin, so nothing is copied at build time), readable as
# `std::span<const std::uint8_t> <namespace>::<symbol>()`. The assembler symbols are
# <prefix>_<symbol>_begin/_end, hidden. The source's path is stored in <out_var>; it is rebuilt
# whenever <file> changes.
include_guard(GLOBAL)

function(veska_embed_file out_var namespace prefix symbol file gen_dir)
    set(src ${gen_dir}/${symbol}.cpp)
    file(WRITE ${src}.in "// Generated: the bytes of @EMBED_FILE@.
#include <cstddef>
#include <cstdint>
#include <span>

asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \".globl @EMBED_LABEL@_begin\\n\"
    \".hidden @EMBED_LABEL@_begin\\n\"
    \"@EMBED_LABEL@_begin:\\n\"
    \".incbin \\\"@EMBED_FILE@\\\"\\n\"
    \".globl @EMBED_LABEL@_end\\n\"
    \".hidden @EMBED_LABEL@_end\\n\"
    \"@EMBED_LABEL@_end:\\n\"
    \".byte 0\\n\"
    \".previous\\n\");

extern \"C\" const std::uint8_t @EMBED_LABEL@_begin[];
extern \"C\" const std::uint8_t @EMBED_LABEL@_end[];

namespace @EMBED_NAMESPACE@ {
std::span<const std::uint8_t> @EMBED_SYMBOL@() {
    return {@EMBED_LABEL@_begin,
            static_cast<std::size_t>(@EMBED_LABEL@_end - @EMBED_LABEL@_begin)};
}
} // namespace @EMBED_NAMESPACE@
")
    set(EMBED_SYMBOL ${symbol})
    set(EMBED_FILE ${file})
    set(EMBED_LABEL ${prefix}_${symbol})
    set(EMBED_NAMESPACE ${namespace})
    configure_file(${src}.in ${src} @ONLY)
    set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${file})
    set(${out_var} ${src} PARENT_SCOPE)
endfunction()
