// Audio buffers for process calls: one clap_audio_buffer_t per port, each channel a block of
// max_frames samples, all 32-bit or all 64-bit. With in_place, output channel c of port p is the
// same memory as input channel c of port p wherever both exist (as hosts that process in place
// hand them). build() makes the clap_process_t that points at them.
//
// Construct and fill on the main thread; build() and the clap records may then be used on the
// audio thread; nothing after construction allocates except the copying readers (output_copy).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "veska/clap/clap_abi.h"

namespace veska::host {

enum class SampleSize : std::uint8_t { Float32, Float64 };

class ProcessBuffers {
public:
    // Channel counts per input port and per output port.
    ProcessBuffers(std::vector<std::uint32_t> input_channels,
                   std::vector<std::uint32_t> output_channels, std::uint32_t max_frames,
                   SampleSize sample_size = SampleSize::Float32, bool in_place = false);
    ProcessBuffers(const ProcessBuffers&) = delete;
    ProcessBuffers& operator=(const ProcessBuffers&) = delete;

    std::uint32_t max_frames() const noexcept { return max_frames_; }
    SampleSize sample_size() const noexcept { return sample_size_; }
    std::uint32_t input_port_count() const noexcept {
        return static_cast<std::uint32_t>(inputs_.size());
    }
    std::uint32_t output_port_count() const noexcept {
        return static_cast<std::uint32_t>(outputs_.size());
    }

    // The CLAP records; tests may change them (null a channel pointer, set constant_mask or
    // latency) to play a host that does so.
    std::span<clap_audio_buffer_t> inputs() noexcept { return inputs_; }
    std::span<clap_audio_buffer_t> outputs() noexcept { return outputs_; }

    // Hosts that pass fewer buffers than the plug-in has ports (for example the main ports
    // only): build() then reports only the first `count` ports. Default: all of them.
    void pass_input_ports(std::uint32_t count) noexcept;
    void pass_output_ports(std::uint32_t count) noexcept;

    // A process record for `frames` frames (must not exceed max_frames; it is clamped).
    // Any thread; the record stays valid as long as the buffers and the given lists.
    const clap_process_t& build(std::uint32_t frames, const clap_input_events_t* in_events,
                                const clap_output_events_t* out_events,
                                const clap_event_transport_t* transport = nullptr,
                                std::int64_t steady_time = -1) noexcept;

    // Sample access independent of the sample size (64-bit values are stored as given, 32-bit
    // ones rounded to float). Indices out of range are ignored / read as 0.
    void set_input(std::uint32_t port, std::uint32_t channel, std::uint32_t frame,
                   double value) noexcept;
    double input(std::uint32_t port, std::uint32_t channel, std::uint32_t frame) const noexcept;
    double output(std::uint32_t port, std::uint32_t channel, std::uint32_t frame) const noexcept;
    void set_output(std::uint32_t port, std::uint32_t channel, std::uint32_t frame,
                    double value) noexcept;

    // Fills every frame of every input channel with f(port, channel, frame).
    template <typename F> void fill_inputs(F&& f) {
        for (std::uint32_t p = 0; p < input_port_count(); ++p) {
            for (std::uint32_t c = 0; c < inputs_[p].channel_count; ++c) {
                for (std::uint32_t i = 0; i < max_frames_; ++i) {
                    set_input(p, c, i, f(p, c, i));
                }
            }
        }
    }
    // Sets every output sample to `value` (a marker to see which samples the plug-in wrote).
    void fill_outputs(double value) noexcept;

    // The first `frames` samples of one channel as doubles.
    std::vector<double> output_copy(std::uint32_t port, std::uint32_t channel,
                                    std::uint32_t frames) const;
    std::vector<double> input_copy(std::uint32_t port, std::uint32_t channel,
                                   std::uint32_t frames) const;

    // Raw channel pointers (null when the index or the sample size does not match).
    float* input32(std::uint32_t port, std::uint32_t channel) const noexcept;
    double* input64(std::uint32_t port, std::uint32_t channel) const noexcept;
    float* output32(std::uint32_t port, std::uint32_t channel) const noexcept;
    double* output64(std::uint32_t port, std::uint32_t channel) const noexcept;

private:
    struct PortStorage {
        std::vector<float*> ptrs32;
        std::vector<double*> ptrs64;
    };
    void make_ports(const std::vector<std::uint32_t>& channels, std::vector<PortStorage>& storage,
                    std::vector<clap_audio_buffer_t>& records,
                    const std::vector<PortStorage>* share);
    static void* channel_ptr(const clap_audio_buffer_t& b, std::uint32_t channel,
                             SampleSize size) noexcept;

    std::uint32_t max_frames_;
    SampleSize sample_size_;
    std::vector<std::vector<float>> blocks32_;
    std::vector<std::vector<double>> blocks64_;
    std::vector<PortStorage> input_storage_;
    std::vector<PortStorage> output_storage_;
    std::vector<clap_audio_buffer_t> inputs_;
    std::vector<clap_audio_buffer_t> outputs_;
    std::uint32_t passed_inputs_;
    std::uint32_t passed_outputs_;
    clap_process_t process_{};
};

} // namespace veska::host
