/*
 * Supplies a new shared parameter object on each call and the channel arrangements the plugin
 * offers: stereo, mono to stereo, and mono, each with a stereo sidechain.
 */
#include "torvellin/torvellin_plugin.hpp"

namespace torvellin {

namespace {

constexpr std::string_view SIDECHAIN = "Sidechain";
constexpr std::string_view MAIN = "Main";

} // namespace

std::shared_ptr<TorvellinParams> TorvellinPlugin::create() {
    return std::make_shared<TorvellinParams>();
}

std::vector<veska::BusLayout> TorvellinPlugin::bus_layouts() {
    using veska::BusLayout;
    using veska::ChannelKind;
    std::vector<BusLayout> layouts;
    layouts.reserve(3);
    layouts.push_back(BusLayout::stereo().with_sidechain(ChannelKind::Stereo, 0, SIDECHAIN));
    // Input and output widths differ here, so the main buses are added one by one to an empty
    // layout.
    layouts.push_back(BusLayout{}
                          .with_input(ChannelKind::Mono, 0, MAIN)
                          .with_output(ChannelKind::Stereo, 0, MAIN)
                          .with_sidechain(ChannelKind::Stereo, 0, SIDECHAIN));
    layouts.push_back(BusLayout::mono().with_sidechain(ChannelKind::Stereo, 0, SIDECHAIN));
    return layouts;
}

} // namespace torvellin
