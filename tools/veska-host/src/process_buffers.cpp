/*
 * Owns the sample memory for a CLAP process call and assembles the clap_process_t that points at
 * it. The constructor lays out input ports first and output ports second, so that in-place outputs
 * can borrow input channel pointers. A caller may lower the number of ports passed, writes
 * samples, calls build for the record to hand to a plug-in, and then reads the outputs back. The
 * sample accessors take and return double for either sample size, and they answer positions
 * outside the allocated memory with zero or by writing nothing.
 */
#include "veska_host/process_buffers.hpp"

#include <algorithm>

namespace veska::host {

ProcessBuffers::ProcessBuffers(std::vector<std::uint32_t> input_channels,
                               std::vector<std::uint32_t> output_channels, std::uint32_t max_frames,
                               SampleSize sample_size, bool in_place)
    : max_frames_(max_frames), sample_size_(sample_size) {
    // Inputs must be built first, because the in-place output pass reads the pointers already
    // stored in input_storage_.
    make_ports(input_channels, input_storage_, inputs_, nullptr);
    // With inputs {2} and outputs {2, 1} in place, output port 0 aliases both input channels,
    // while port 1 has no input partner and gets its own memory.
    make_ports(output_channels, output_storage_, outputs_, in_place ? &input_storage_ : nullptr);
    passed_inputs_ = input_port_count();
    passed_outputs_ = output_port_count();
}

// Gathers one pointer per channel in the port's storage, then points the CLAP record at that
// pointer array. The record owns nothing, so storage and blocks must live as long as the record is
// in use.
void ProcessBuffers::make_ports(const std::vector<std::uint32_t>& channels,
                                std::vector<PortStorage>& storage,
                                std::vector<clap_audio_buffer_t>& records,
                                const std::vector<PortStorage>* share) {
    storage.resize(channels.size());
    records.resize(channels.size());
    for (std::size_t p = 0; p < channels.size(); ++p) {
        PortStorage& port = storage[p];
        for (std::uint32_t c = 0; c < channels[p]; ++c) {
            const PortStorage* shared =
                share != nullptr && p < share->size() ? &(*share)[p] : nullptr;
            if (sample_size_ == SampleSize::Float32) {
                // Sharing is decided per channel: a stereo output over a mono input aliases
                // channel 0 and gets a fresh block for channel 1.
                if (shared != nullptr && c < shared->ptrs32.size()) {
                    port.ptrs32.push_back(shared->ptrs32[c]);
                } else {
                    // The block is zeroed and max_frames_ long, which is the bound that build and
                    // the sample accessors clamp to.
                    blocks32_.emplace_back(max_frames_, 0.0f);
                    port.ptrs32.push_back(blocks32_.back().data());
                }
            } else {
                if (shared != nullptr && c < shared->ptrs64.size()) {
                    port.ptrs64.push_back(shared->ptrs64[c]);
                } else {
                    blocks64_.emplace_back(max_frames_, 0.0);
                    port.ptrs64.push_back(blocks64_.back().data());
                }
            }
        }
        clap_audio_buffer_t& b = records[p];
        // Clearing the record leaves the pointer of the unused sample size null, and latency and
        // constant_mask zero.
        b = clap_audio_buffer_t{};
        b.channel_count = channels[p];
        if (sample_size_ == SampleSize::Float32) {
            // Taken only after the channel loop, since push_back may move the pointer array. A
            // port without channels gets null.
            b.data32 = port.ptrs32.empty() ? nullptr : port.ptrs32.data();
        } else {
            b.data64 = port.ptrs64.empty() ? nullptr : port.ptrs64.data();
        }
    }
}

// Limits what build announces without freeing anything, so the count can be raised again later.
// With 2 ports, asking for 5 passes 2.
void ProcessBuffers::pass_input_ports(std::uint32_t count) noexcept {
    passed_inputs_ = std::min(count, input_port_count());
}

void ProcessBuffers::pass_output_ports(std::uint32_t count) noexcept {
    passed_outputs_ = std::min(count, output_port_count());
}

// Rewrites the process_ member and returns a reference to it, so a second call changes the record
// returned by the first. The event lists and transport are kept as pointers and must outlive the
// use of the record.
const clap_process_t& ProcessBuffers::build(std::uint32_t frames,
                                            const clap_input_events_t* in_events,
                                            const clap_output_events_t* out_events,
                                            const clap_event_transport_t* transport,
                                            std::int64_t steady_time) noexcept {
    process_ = clap_process_t{};
    process_.steady_time = steady_time;
    // A request for 1000 frames with max_frames_ at 512 yields 512, so the plug-in is not told of
    // samples beyond the blocks.
    process_.frames_count = std::min(frames, max_frames_);
    process_.transport = transport;
    process_.audio_inputs = passed_inputs_ == 0 ? nullptr : inputs_.data();
    process_.audio_outputs = passed_outputs_ == 0 ? nullptr : outputs_.data();
    process_.audio_inputs_count = passed_inputs_;
    process_.audio_outputs_count = passed_outputs_;
    process_.in_events = in_events;
    process_.out_events = out_events;
    return process_;
}

// Expects a port record that is already bounds-checked; the channel is checked here.
void* ProcessBuffers::channel_ptr(const clap_audio_buffer_t& b, std::uint32_t channel,
                                  SampleSize size) noexcept {
    if (channel >= b.channel_count) {
        return nullptr;
    }
    if (size == SampleSize::Float32) {
        return b.data32 == nullptr ? nullptr : b.data32[channel];
    }
    return b.data64 == nullptr ? nullptr : b.data64[channel];
}

// The bound is the number of allocated ports, not passed_inputs_, so ports held back from the
// plug-in stay reachable. The null for the other sample size lets set_input and input ask for both
// pointers and use the one that exists.
float* ProcessBuffers::input32(std::uint32_t port, std::uint32_t channel) const noexcept {
    if (port >= inputs_.size() || sample_size_ != SampleSize::Float32) {
        return nullptr;
    }
    return static_cast<float*>(channel_ptr(inputs_[port], channel, sample_size_));
}

double* ProcessBuffers::input64(std::uint32_t port, std::uint32_t channel) const noexcept {
    if (port >= inputs_.size() || sample_size_ != SampleSize::Float64) {
        return nullptr;
    }
    return static_cast<double*>(channel_ptr(inputs_[port], channel, sample_size_));
}

float* ProcessBuffers::output32(std::uint32_t port, std::uint32_t channel) const noexcept {
    if (port >= outputs_.size() || sample_size_ != SampleSize::Float32) {
        return nullptr;
    }
    return static_cast<float*>(channel_ptr(outputs_[port], channel, sample_size_));
}

double* ProcessBuffers::output64(std::uint32_t port, std::uint32_t channel) const noexcept {
    if (port >= outputs_.size() || sample_size_ != SampleSize::Float64) {
        return nullptr;
    }
    return static_cast<double*>(channel_ptr(outputs_[port], channel, sample_size_));
}

namespace {

// At most one of the two pointers is non-null. A missing channel or a frame past the end reads as
// 0.0, which a caller cannot tell from silence.
double read_sample(float* p32, double* p64, std::uint32_t frame, std::uint32_t max) noexcept {
    if (frame >= max) {
        return 0.0;
    }
    if (p32 != nullptr) {
        return static_cast<double>(p32[frame]);
    }
    return p64 != nullptr ? p64[frame] : 0.0;
}

// In Float32 mode the value is rounded to float, so 0.1 reads back as roughly 0.100000001.
void write_sample(float* p32, double* p64, std::uint32_t frame, std::uint32_t max,
                  double value) noexcept {
    if (frame >= max) {
        return;
    }
    if (p32 != nullptr) {
        p32[frame] = static_cast<float>(value);
    } else if (p64 != nullptr) {
        p64[frame] = value;
    }
}

} // namespace

// When buffers are in place, a write here also shows in the output channel that shares the block.
void ProcessBuffers::set_input(std::uint32_t port, std::uint32_t channel, std::uint32_t frame,
                               double value) noexcept {
    write_sample(input32(port, channel), input64(port, channel), frame, max_frames_, value);
}

double ProcessBuffers::input(std::uint32_t port, std::uint32_t channel,
                             std::uint32_t frame) const noexcept {
    return read_sample(input32(port, channel), input64(port, channel), frame, max_frames_);
}

double ProcessBuffers::output(std::uint32_t port, std::uint32_t channel,
                              std::uint32_t frame) const noexcept {
    return read_sample(output32(port, channel), output64(port, channel), frame, max_frames_);
}

void ProcessBuffers::set_output(std::uint32_t port, std::uint32_t channel, std::uint32_t frame,
                                double value) noexcept {
    write_sample(output32(port, channel), output64(port, channel), frame, max_frames_, value);
}

// Fills each block up to max_frames_, including ports not passed, so samples a plug-in leaves
// alone keep the value. With in-place buffers this overwrites the shared inputs too, so inputs
// have to be set afterwards.
void ProcessBuffers::fill_outputs(double value) noexcept {
    for (std::uint32_t p = 0; p < output_port_count(); ++p) {
        for (std::uint32_t c = 0; c < outputs_[p].channel_count; ++c) {
            for (std::uint32_t i = 0; i < max_frames_; ++i) {
                set_output(p, c, i, value);
            }
        }
    }
}

// The length depends on frames alone: with max_frames_ at 64, asking for 100 gives 64 values, and
// an unknown port or channel gives that many zeros rather than an empty vector.
std::vector<double> ProcessBuffers::output_copy(std::uint32_t port, std::uint32_t channel,
                                                std::uint32_t frames) const {
    std::vector<double> out(std::min(frames, max_frames_));
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        out[i] = output(port, channel, i);
    }
    return out;
}

// After an in-place call, shared channels show what the plug-in wrote, so the original input has
// to be copied before processing.
std::vector<double> ProcessBuffers::input_copy(std::uint32_t port, std::uint32_t channel,
                                               std::uint32_t frames) const {
    std::vector<double> out(std::min(frames, max_frames_));
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        out[i] = input(port, channel, i);
    }
    return out;
}

} // namespace veska::host
