/*
 * Builds bus layouts, either from the mono and stereo presets or by chaining the with_ calls on a
 * temporary, and totals their channels. Each with_ call appends one bus and moves the layout on,
 * so the order of calls is the order of the buses.
 */
#include "veska/core/bus_layout.hpp"

#include <limits>

namespace veska {

namespace {

std::uint32_t channel_total(const std::vector<Bus>& buses) noexcept {
    std::uint64_t total = 0;
    for (const Bus& b : buses) {
        total += b.channel_count();
    }
    // Summed in 64 bits and capped, so an oversized total reads as the 32-bit maximum instead of
    // wrapping to a small number.
    constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(total > cap ? cap : total);
}

} // namespace

BusLayout BusLayout::mono() {
    BusLayout l;
    l.inputs.push_back(Bus{ChannelKind::Mono, 0, "Main", false});
    l.outputs.push_back(Bus{ChannelKind::Mono, 0, "Main", false});
    return l;
}

BusLayout BusLayout::stereo() {
    BusLayout l;
    l.inputs.push_back(Bus{ChannelKind::Stereo, 0, "Main", false});
    l.outputs.push_back(Bus{ChannelKind::Stereo, 0, "Main", false});
    return l;
}

BusLayout BusLayout::with_input(ChannelKind kind, std::uint32_t count, std::string_view name) && {
    // Read before the push: the first input gets false and a later one true, the flag that
    // with_sidechain sets even on an empty list.
    const bool first = inputs.empty();
    inputs.push_back(Bus{kind, count, name, !first});
    return std::move(*this);
}

BusLayout BusLayout::with_output(ChannelKind kind, std::uint32_t count, std::string_view name) && {
    outputs.push_back(Bus{kind, count, name, false});
    return std::move(*this);
}

BusLayout BusLayout::with_sidechain(ChannelKind kind, std::uint32_t count,
                                    std::string_view name) && {
    inputs.push_back(Bus{kind, count, name, true});
    return std::move(*this);
}

std::uint32_t BusLayout::input_channels() const noexcept { return channel_total(inputs); }
std::uint32_t BusLayout::output_channels() const noexcept { return channel_total(outputs); }

} // namespace veska
