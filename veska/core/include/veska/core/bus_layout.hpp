// Audio channel configurations a plug-in offers. Built once by the plug-in, read by the main
// thread for port queries, never changed after the plug-in has listed them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace veska {

enum class ChannelKind : std::uint8_t { Mono = 0, Stereo = 1, Count = 2 };

struct Bus {
    ChannelKind channels = ChannelKind::Stereo;
    std::uint32_t count = 0; // meaningful only for ChannelKind::Count
    std::string_view name = "Main";
    bool auxiliary = false; // not the main bus of its direction

    constexpr std::uint32_t channel_count() const noexcept {
        switch (channels) {
        case ChannelKind::Mono:
            return 1;
        case ChannelKind::Stereo:
            return 2;
        case ChannelKind::Count:
            return count;
        }
        return 0;
    }
};

// Port 0 of each direction is the main port. Builders take and return the layout by value so a
// plug-in writes its layouts as chains: BusLayout::stereo().with_sidechain(Stereo, 0, "Sidechain").
struct BusLayout {
    std::vector<Bus> inputs;
    std::vector<Bus> outputs;

    static BusLayout mono();
    static BusLayout stereo();

    // Appends an input bus; auxiliary unless it is the first input.
    BusLayout with_input(ChannelKind kind, std::uint32_t count, std::string_view name) &&;
    // Appends an output bus, never auxiliary.
    BusLayout with_output(ChannelKind kind, std::uint32_t count, std::string_view name) &&;
    // Appends an input bus that is always auxiliary.
    BusLayout with_sidechain(ChannelKind kind, std::uint32_t count, std::string_view name) &&;

    // Sums of the channel counts (0 for an empty list), saturating at 2^32 - 1.
    std::uint32_t input_channels() const noexcept;
    std::uint32_t output_channels() const noexcept;
};

} // namespace veska
