// The enumeration types as the tables name them, mapped to the plug-in's types (test data: the
// names come from the tables, not from the code).
#pragma once

#include <string_view>

#include "torvellin/enums.hpp"

namespace torvellin::table_text {

// Translates a type name, spelled as in the product's tables, into the address of the plug-in's
// own descriptor for that type. The search is linear and the match exact, including case, and an
// unknown name gives a null pointer that the caller must check before use. The result points to
// the shared ENUM_TYPE object, so callers can compare addresses to tell types apart.
inline const EnumType* enum_type_named(std::string_view name) {
    struct Entry {
        std::string_view name;
        const EnumType* type;
    };
    // Built once and kept for the whole program. A new enumeration type needs a row here, or the
    // tests that look it up by its table name stop at their null check.
    static const Entry entries[] = {
        {"FilterFunction", &ENUM_TYPE<FilterFunction>},
        {"FilterResponse", &ENUM_TYPE<FilterResponse>},
        {"GainComputerInput", &ENUM_TYPE<GainComputerInput>},
        {"UpwardDownward", &ENUM_TYPE<UpwardDownward>},
        {"RatioPolarity", &ENUM_TYPE<RatioPolarity>},
        {"ExpandCompress", &ENUM_TYPE<ExpandCompress>},
        {"KneeMode", &ENUM_TYPE<KneeMode>},
        {"EnvelopeTimeMode", &ENUM_TYPE<EnvelopeTimeMode>},
        {"OutputGainMode", &ENUM_TYPE<OutputGainMode>},
        {"StereoMode", &ENUM_TYPE<StereoMode>},
        {"WarmMode", &ENUM_TYPE<WarmMode>},
        {"WarmBlend", &ENUM_TYPE<WarmBlend>},
        {"DiffMixMode", &ENUM_TYPE<DiffMixMode>},
        {"ModSource", &ENUM_TYPE<ModSource>},
        {"DelaySyncMode", &ENUM_TYPE<DelaySyncMode>},
        {"Division", &ENUM_TYPE<dsp::Division>},
        {"PitchNote", &ENUM_TYPE<dsp::PitchNote>},
        {"FilterNote", &ENUM_TYPE<dsp::FilterNote>},
        {"StereoRouting", &ENUM_TYPE<StereoRouting>},
        {"SidechainFeed", &ENUM_TYPE<SidechainFeed>},
        {"StereoLink", &ENUM_TYPE<StereoLink>},
        {"Lookahead", &ENUM_TYPE<Lookahead>},
        {"Oversampling", &ENUM_TYPE<Oversampling>},
        {"OversamplingQuality", &ENUM_TYPE<OversamplingQuality>},
    };
    for (const Entry& e : entries) {
        if (e.name == name) {
            return e.type;
        }
    }
    return nullptr;
}

} // namespace torvellin::table_text
