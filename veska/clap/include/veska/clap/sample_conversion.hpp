// The audio path's last step before the host sees a block: the engine's 64-bit samples put into
// the host's buffers with no subnormal among them, as hosts and the plug-ins after us would pay
// for subnormal arithmetic on one. The engine runs with flush-to-zero, so its arithmetic gives
// zero or normal doubles, but a normal double below the smallest normal float (about 1.2e-38)
// becomes a subnormal float when narrowed, and a sample an engine copies unchanged from a 64-bit
// host buffer may be a subnormal double.
//
// Both functions work inside the processor's flush-to-zero and denormals-are-zero modes, which is
// why they take the DenormalGuard that holds them: there, narrowing gives 0 wherever the float
// would be subnormal, and adding 0 gives 0 for a subnormal double; every other sample comes out
// as plain narrowing gives it, or as it was (but -0, which becomes +0). The compiler may not fold
// x + 0.0 into x, as for x = -0 the two differ.
//
// The other way, comparing each magnitude with the smallest normal of the type and masking, needs
// no guard but costs more: bench/framework_bench measures both (BM_NarrowOutput,
// BM_FlushOutput64), and one guard per block is cheaper than the masks on 512 frames.
//
// Audio thread (any thread): no allocation, no system call.
#pragma once

#include <cstddef>
#include <span>

#include "veska/core/denormal_guard.hpp"

namespace veska {

// dst[i] = src[i] narrowed to float (rounded to nearest), 0 where that float would be
// subnormal. dst holds at least src.size() samples; the two must not overlap.
inline void narrow_to_float(const DenormalGuard& /*flushing*/, std::span<const double> src,
                            float* dst) noexcept {
    for (std::size_t i = 0; i < src.size(); ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

// Writes 0 over every subnormal sample, in place; every other sample stays as it is.
inline void flush_subnormals(const DenormalGuard& /*flushing*/,
                             std::span<double> samples) noexcept {
    for (double& x : samples) {
        x = x + 0.0;
    }
}

} // namespace veska
