#include "torvellin/enums.hpp"

#include "veska/core/numeric.hpp"

namespace torvellin {

std::size_t label_index_of(std::uint32_t variant_count, double value) noexcept {
    // saturating_round: half away from zero, then negative and NaN to 0 and anything at or above
    // 2^64 to the largest index, which is beyond every type and so names variant 0 as well.
    const std::uint64_t index = veska::saturating_round<std::uint64_t>(value);
    return index < variant_count ? static_cast<std::size_t>(index) : 0;
}

std::string_view label_of(const EnumType& type, double value) noexcept {
    if (type.labels.empty()) {
        return {};
    }
    return type.labels[label_index_of(type.variant_count(), value)];
}

} // namespace torvellin
