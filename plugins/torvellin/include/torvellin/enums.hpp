// The enumeration types of Torvellin's parameter set: 24 types, each an ordered list of variants
// with one label per variant. The index of a variant is what the state stores and the label is the
// parameter's text for the host and the editor, so both the order and the bytes of every label are
// part of the stored and displayed format. Labels are compared and copied byte for byte (UTF-8)
// and never parsed back into values.
//
// Three of the types are building blocks of the signal path and live in the DSP library:
// dsp::Division, dsp::PitchNote and dsp::FilterNote. The other 21 are declared here.
//
// Labels that look like typing errors but are not: OutputGainMode's third label begins with the en
// dash U+2013 ("–60dB", seven bytes); GainComputerInput spells "Rms" where ModSource spells "RMS";
// EnvelopeTimeMode's first label is "x10" with a lower-case x.
//
// Everything here is constant data: any thread, no allocation, no failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dsp/division.hpp"
#include "dsp/filter_note.hpp"
#include "dsp/pitch_note.hpp"

namespace torvellin {

enum class FilterFunction : std::uint32_t { Multiband, DynEq, Sidechain };
enum class FilterResponse : std::uint32_t { Highpass, Bandpass, Lowpass };
enum class GainComputerInput : std::uint32_t { Magnitude, Peak, Rms };
enum class UpwardDownward : std::uint32_t { Upward, Downward };
enum class RatioPolarity : std::uint32_t { Positive, Negative };
enum class ExpandCompress : std::uint32_t { Expand, Compress };
enum class KneeMode : std::uint32_t { Hard, Soft, Auto };
enum class EnvelopeTimeMode : std::uint32_t { X10, Active, Bypass };
enum class OutputGainMode : std::uint32_t { Plus60Db, Auto, Minus60Db };
// Half is the "50%" width between stereo and mono.
enum class StereoMode : std::uint32_t { Stereo, Half, Mono };
enum class WarmMode : std::uint32_t { Warm, Blend, Clean };
enum class WarmBlend : std::uint32_t { Percent50, Percent25, Percent10 };
enum class DiffMixMode : std::uint32_t { Dry, Mix, Wet };
enum class ModSource : std::uint32_t { Off, Manual, Crest, Peak, Rms, Envelope };
enum class DelaySyncMode : std::uint32_t { Free, Host, Pitch };
enum class StereoRouting : std::uint32_t { Stereo, SumDiff };
// ExtIn34 is "Ext (In 3/4)": the sidechain input bus feeds the modules.
enum class SidechainFeed : std::uint32_t { WetOut, ExtIn34 };
enum class StereoLink : std::uint32_t { Linked, Adjustable, Unlinked };
enum class Lookahead : std::uint32_t { Off, HalfMs, OneMs, TwoMs, FiveMs, TenMs, TwentyMs };
enum class Oversampling : std::uint32_t { Off, X2, X4, X8, X16, X32, X64 };
enum class OversamplingQuality : std::uint32_t { Economy, Standard, Ultra };

namespace enums_detail {

template <typename... S>
constexpr std::array<std::string_view, sizeof...(S)> label_list(S... labels) noexcept {
    return {std::string_view(labels)...};
}

} // namespace enums_detail

// The labels of a type, index 0 first; their number is the variant count that the type's
// EnumParam records are built with. Specialised for each of the 24 types (the primary is empty).
template <typename T> inline constexpr std::array<std::string_view, 0> ENUM_LABELS{};

template <>
inline constexpr auto ENUM_LABELS<FilterFunction> = enums_detail::label_list("Multiband", "DynEq",
                                                                             "Sidechain");
template <>
inline constexpr auto ENUM_LABELS<FilterResponse> = enums_detail::label_list("Highpass", "Bandpass",
                                                                             "Lowpass");
template <>
inline constexpr auto ENUM_LABELS<GainComputerInput> = enums_detail::label_list("Magnitude", "Peak",
                                                                                "Rms");
template <>
inline constexpr auto ENUM_LABELS<UpwardDownward> = enums_detail::label_list("Upward", "Downward");
template <>
inline constexpr auto ENUM_LABELS<RatioPolarity> = enums_detail::label_list("Positive", "Negative");
template <>
inline constexpr auto ENUM_LABELS<ExpandCompress> = enums_detail::label_list("Expand", "Compress");
template <>
inline constexpr auto ENUM_LABELS<KneeMode> = enums_detail::label_list("Hard", "Soft", "Auto");
template <>
inline constexpr auto ENUM_LABELS<EnvelopeTimeMode> = enums_detail::label_list("x10", "Active",
                                                                               "Bypass");
// The third label starts with the en dash U+2013, not a hyphen-minus.
template <>
inline constexpr auto ENUM_LABELS<OutputGainMode> = enums_detail::label_list("+60dB", "Auto",
                                                                             "\u201360dB");
template <>
inline constexpr auto ENUM_LABELS<StereoMode> = enums_detail::label_list("Stereo", "50%", "Mono");
template <>
inline constexpr auto ENUM_LABELS<WarmMode> = enums_detail::label_list("Warm", "Blend", "Clean");
template <>
inline constexpr auto ENUM_LABELS<WarmBlend> = enums_detail::label_list("50%", "25%", "10%");
template <>
inline constexpr auto ENUM_LABELS<DiffMixMode> = enums_detail::label_list("Dry", "Mix", "Wet");
template <>
inline constexpr auto ENUM_LABELS<ModSource> = enums_detail::label_list("Off", "Manual", "Crest",
                                                                        "Peak", "RMS", "Envelope");
template <>
inline constexpr auto ENUM_LABELS<DelaySyncMode> = enums_detail::label_list("Free", "Host",
                                                                            "Pitch");
template <> inline constexpr auto ENUM_LABELS<dsp::Division> = dsp::Division::labels();
template <> inline constexpr auto ENUM_LABELS<dsp::PitchNote> = dsp::PitchNote::names();
template <> inline constexpr auto ENUM_LABELS<dsp::FilterNote> = dsp::FilterNote::names();
template <>
inline constexpr auto ENUM_LABELS<StereoRouting> = enums_detail::label_list("Stereo", "Sum/Diff");
template <>
inline constexpr auto ENUM_LABELS<SidechainFeed> = enums_detail::label_list("Wet Out",
                                                                            "Ext (In 3/4)");
template <>
inline constexpr auto ENUM_LABELS<StereoLink> = enums_detail::label_list("Linked", "Adjustable",
                                                                         "Unlinked");
template <>
inline constexpr auto ENUM_LABELS<Lookahead> = enums_detail::label_list("Off", "0.5 ms", "1 ms",
                                                                        "2 ms", "5 ms", "10 ms",
                                                                        "20 ms");
template <>
inline constexpr auto ENUM_LABELS<Oversampling> = enums_detail::label_list("Off", "2x", "4x", "8x",
                                                                           "16x", "32x", "64x");
template <>
inline constexpr auto
    ENUM_LABELS<OversamplingQuality> = enums_detail::label_list("Economy", "Standard", "Ultra");

template <typename T>
inline constexpr std::uint32_t VARIANT_COUNT = static_cast<std::uint32_t>(ENUM_LABELS<T>.size());

// The enumerators of each plain type match its labels one for one: the last enumerator names the
// last label.
template <auto Last>
inline constexpr bool
    IS_LAST_VARIANT = static_cast<std::uint32_t>(Last) + 1 == VARIANT_COUNT<decltype(Last)>;

static_assert(IS_LAST_VARIANT<FilterFunction::Sidechain> &&
              IS_LAST_VARIANT<FilterResponse::Lowpass> && IS_LAST_VARIANT<GainComputerInput::Rms> &&
              IS_LAST_VARIANT<UpwardDownward::Downward> &&
              IS_LAST_VARIANT<RatioPolarity::Negative> &&
              IS_LAST_VARIANT<ExpandCompress::Compress> && IS_LAST_VARIANT<KneeMode::Auto> &&
              IS_LAST_VARIANT<EnvelopeTimeMode::Bypass> &&
              IS_LAST_VARIANT<OutputGainMode::Minus60Db> && IS_LAST_VARIANT<StereoMode::Mono> &&
              IS_LAST_VARIANT<WarmMode::Clean> && IS_LAST_VARIANT<WarmBlend::Percent10> &&
              IS_LAST_VARIANT<DiffMixMode::Wet> && IS_LAST_VARIANT<ModSource::Envelope> &&
              IS_LAST_VARIANT<DelaySyncMode::Pitch> && IS_LAST_VARIANT<StereoRouting::SumDiff> &&
              IS_LAST_VARIANT<SidechainFeed::ExtIn34> && IS_LAST_VARIANT<StereoLink::Unlinked> &&
              IS_LAST_VARIANT<Lookahead::TwentyMs> && IS_LAST_VARIANT<Oversampling::X64> &&
              IS_LAST_VARIANT<OversamplingQuality::Ultra>);
static_assert(ENUM_LABELS<OutputGainMode>[2].size() == 7);

// A type as data, for code that handles every enumeration alike (the parameter set's texts).
struct EnumType {
    std::span<const std::string_view> labels;

    constexpr std::uint32_t variant_count() const noexcept {
        return static_cast<std::uint32_t>(labels.size());
    }
};

template <typename T> inline constexpr EnumType ENUM_TYPE{ENUM_LABELS<T>};

// All 24 types, in the order in which the parameter table first uses them.
inline constexpr std::array<const EnumType*, 24> ENUM_TYPES{
    &ENUM_TYPE<FilterFunction>,    &ENUM_TYPE<FilterResponse>, &ENUM_TYPE<dsp::FilterNote>,
    &ENUM_TYPE<GainComputerInput>, &ENUM_TYPE<UpwardDownward>, &ENUM_TYPE<RatioPolarity>,
    &ENUM_TYPE<ExpandCompress>,    &ENUM_TYPE<KneeMode>,       &ENUM_TYPE<EnvelopeTimeMode>,
    &ENUM_TYPE<OutputGainMode>,    &ENUM_TYPE<StereoMode>,     &ENUM_TYPE<WarmMode>,
    &ENUM_TYPE<WarmBlend>,         &ENUM_TYPE<DiffMixMode>,    &ENUM_TYPE<ModSource>,
    &ENUM_TYPE<DelaySyncMode>,     &ENUM_TYPE<dsp::Division>,  &ENUM_TYPE<dsp::PitchNote>,
    &ENUM_TYPE<StereoRouting>,     &ENUM_TYPE<SidechainFeed>,  &ENUM_TYPE<StereoLink>,
    &ENUM_TYPE<Lookahead>,         &ENUM_TYPE<Oversampling>,   &ENUM_TYPE<OversamplingQuality>,
};

// The variant that a plain value names, for texts only: the value is rounded half away from zero
// and saturated to an unsigned 64-bit index (negative and NaN give 0); an index at or beyond the
// variant count names variant 0. (Storing a value clamps to the last variant instead.)
std::size_t label_index_of(std::uint32_t variant_count, double value) noexcept;

// The label that a plain value names under the rule above. An empty type gives an empty text.
std::string_view label_of(const EnumType& type, double value) noexcept;

template <typename T> std::string_view label_of(double value) noexcept {
    return label_of(ENUM_TYPE<T>, value);
}

// The typed value of a stored index. The index of an EnumParam is always below its count; an index
// beyond the last variant (never stored) gives variant 0, as the DSP types' from_index does.
template <typename T> constexpr T enum_from_index(std::uint64_t index) noexcept {
    if constexpr (requires { T::from_index(index); }) {
        return T::from_index(index);
    } else {
        return index < VARIANT_COUNT<T> ? static_cast<T>(index) : T{};
    }
}

} // namespace torvellin
