// The audio path: one host block becomes engine calls on sub-blocks.
//
// A block is split at events so that parameter changes and transport jumps land close to their
// sample without splitting into tiny pieces: a sub-block ends at the first splitting event that
// lies at least split_granularity samples after its start (all events before that end are applied
// first); note, MIDI and system-exclusive events never split. 32-bit host buffers are converted
// through scratch buffers sized at activation, so the usual block allocates nothing. No output
// sample reaches the host subnormal (sample_conversion.hpp).

#include <algorithm>
#include <cstring>

#include "veska/clap/event_conversion.hpp"
#include "veska/clap/extensions.hpp"
#include "veska/clap/instance.hpp"
#include "veska/clap/sample_conversion.hpp"
#include "veska/core/denormal_guard.hpp"
#include "veska/core/numeric.hpp"

namespace veska {

namespace {

clap_process_status to_clap_status(ProcessStatus status) noexcept {
    switch (status.kind) {
    case ProcessStatus::Kind::Normal:
        return CLAP_PROCESS_CONTINUE;
    case ProcessStatus::Kind::Tail:
        // A tail of 0 samples lets the host put the plug-in to sleep, while 4800 reports a tail
        // still sounding. The count itself is not passed on here.
        return status.tail_samples == 0 ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_TAIL;
    case ProcessStatus::Kind::ContinueIfNotQuiet:
        return CLAP_PROCESS_CONTINUE_IF_NOT_QUIET;
    }
    return CLAP_PROCESS_CONTINUE;
}

// On error every output channel is silenced: 32-bit channels when the port has them, else 64.
void zero_outputs(const clap_process_t& process) noexcept {
    if (process.audio_outputs == nullptr) {
        return;
    }
    const std::uint32_t frames = process.frames_count;
    for (std::uint32_t p = 0; p < process.audio_outputs_count; ++p) {
        const clap_audio_buffer_t& port = process.audio_outputs[p];
        for (std::uint32_t c = 0; c < port.channel_count; ++c) {
            if (port.data32 != nullptr) {
                if (port.data32[c] != nullptr) {
                    std::memset(port.data32[c], 0, sizeof(float) * frames);
                }
            } else if (port.data64 != nullptr && port.data64[c] != nullptr) {
                std::memset(port.data64[c], 0, sizeof(double) * frames);
            }
        }
    }
}

// A zeroed scratch slice of frames samples. Grows only when a host sends more channels or frames
// than activation foresaw.
std::span<double> scratch_slice(std::vector<std::vector<double>>& scratch, std::size_t& used,
                                std::uint32_t frames) {
    // Growing the outer list may move the inner vectors, but their sample storage stays where it
    // is, so slices handed out earlier in the block remain valid.
    if (used >= scratch.size()) {
        scratch.emplace_back();
    }
    // used counts the slices given out in this block, so a buffer is never resized after its slice
    // was handed out in the same block.
    std::vector<double>& buffer = scratch[used++];
    buffer.resize(frames);
    // Needed because resize() zeroes only the samples it adds. Without it, a channel the host left
    // empty would carry sound from an earlier block.
    std::fill(buffer.begin(), buffer.end(), 0.0);
    return {buffer.data(), frames};
}

void advance_transport(Transport& t, std::uint32_t samples, double sample_rate) noexcept {
    // At 48000 Hz and tempo 120, 24000 samples advance the position by 0.5 seconds and 1 beat. The
    // caller has checked that the rate is above zero.
    const double seconds = static_cast<double>(samples) / sample_rate;
    t.sample_position += samples;
    t.seconds += seconds;
    t.beats += seconds * t.tempo / 60.0;
}

} // namespace

ProcessStatus HotShellWrapper::process(const AudioBuffer& buffer, const EventList& block_events,
                                       ProcessContext& context) {
    ProcessStatus status;
    {
        // The guard's scope covers the note offsets and the engine but ends before the custom
        // state is synchronised.
        DenormalGuard denormals;
        apply_note_offsets(*engine_, block_events);
        status = engine_->process(*params_, buffer, context);
    }
    if (custom_state_sync_) {
        sync_custom_state();
    }
    return status;
}

ProcessStatus ClapInstance::split_block(HotShellWrapper& wrapper, const AudioBuffer& whole,
                                        Transport& block_transport) {
    // Each sub-block overwrites this, so the host hears only the status of the last one.
    ProcessStatus status = ProcessStatus::normal();
    const std::uint32_t frames = whole.frames;
    // A granularity of 0 counts as 1. The limit then always lies past start, which is what makes
    // the loop advance.
    const std::uint32_t granularity = std::max<std::uint32_t>(1, info_.split_granularity);
    const ProcessMode mode = process_mode_from_byte(process_mode_.load(std::memory_order_relaxed));
    std::uint32_t start = 0;
    std::uint32_t base = 0;
    std::size_t cursor = 0;
    while (start < frames) {
        // Added in 64 bits because a very large granularity would wrap: 64 + 4294967295 gives 63
        // in 32 bits, a limit behind the start.
        const std::uint64_t wide_limit = std::uint64_t{start} + granularity;
        const std::uint32_t limit =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(wide_limit, frames));
        // With 512 frames, granularity 32 and splitting events at 10 and 40, the first sub-block
        // is 0 to 40. The event at 10 is too close to end it and is applied at its start. The
        // second sub-block runs from 40 to 512.
        std::uint32_t end = frames;
        if (const auto split = next_split(input_events_, param_infos_, cursor, limit);
            split && split->time < frames) {
            end = split->time;
        }
        if (apply_until(input_events_, wrapper.params(), block_transport, cursor, end)) {
            // base is the sample at which block_transport holds. It moves up when apply_until()
            // returns true; otherwise the distance keeps counting from the earlier point.
            base = start;
        }
        input_events_.copy_range(block_events_, start, end);

        ProcessContext context;
        context.transport = block_transport;
        // Only the copy in the context is advanced, by the whole distance from base, so nothing
        // adds up twice across sub-blocks. With base 0 and start 40 the engine sees a position 40
        // samples on. A stopped transport stays put, and the rate test protects the division.
        if (sample_rate_ > 0.0 && context.transport.playing && start != base) {
            advance_transport(context.transport, start - base, sample_rate_);
        }
        context.output_events = &output_events_;
        context.sample_rate = sample_rate_;
        context.frames = end - start;
        context.params = &wrapper.params();
        context.meters = wrapper.meters().get();
        context.process_mode = mode;

        const AudioBuffer sub{whole.inputs, whole.outputs, start, end - start};
        // The engine counts event times from the start of its sub-block. Only the events it has
        // just added are shifted: one at 5 in the sub-block starting at 40 becomes 45, while
        // earlier ones keep their time.
        const std::size_t produced_before = output_events_.size();
        status = wrapper.process(sub, block_events_, context);
        output_events_.shift(produced_before, start);
        start = end;
    }
    return status;
}

void ClapInstance::gather_inputs(const clap_process_t& process) {
    const std::uint32_t frames = process.frames_count;
    // Channels of all ports are laid end to end in port order. A missing channel still gets a
    // silent slice, because skipping it would shift the index of each channel after it.
    input_channels_.clear();
    std::size_t used = 0;
    for (std::uint32_t p = 0; process.audio_inputs != nullptr && p < process.audio_inputs_count;
         ++p) {
        const clap_audio_buffer_t& port = process.audio_inputs[p];
        for (std::uint32_t c = 0; c < port.channel_count; ++c) {
            // 64-bit host buffers are used in place; 32-bit ones are converted.
            if (port.data64 != nullptr) {
                if (port.data64[c] != nullptr) {
                    input_channels_.emplace_back(port.data64[c], frames);
                } else {
                    input_channels_.push_back(scratch_slice(input_scratch_, used, frames));
                }
                continue;
            }
            std::span<double> slice = scratch_slice(input_scratch_, used, frames);
            if (port.data32 != nullptr && port.data32[c] != nullptr) {
                const float* src = port.data32[c];
                for (std::uint32_t i = 0; i < frames; ++i) {
                    slice[i] = static_cast<double>(src[i]);
                }
            }
            input_channels_.push_back(slice);
        }
    }
}

std::size_t ClapInstance::gather_outputs(const clap_process_t& process) {
    const std::uint32_t frames = process.frames_count;
    output_channels_.clear();
    std::size_t used = 0;
    std::size_t views = 0;
    // Views and output channels are added in pairs, so index i means the same channel in both
    // lists; copy_back() depends on that.
    auto set_view = [&](OutputView view) {
        if (views >= output_views_.size()) {
            output_views_.emplace_back();
        }
        output_views_[views++] = view;
    };
    for (std::uint32_t p = 0; process.audio_outputs != nullptr && p < process.audio_outputs_count;
         ++p) {
        const clap_audio_buffer_t& port = process.audio_outputs[p];
        for (std::uint32_t c = 0; c < port.channel_count; ++c) {
            // 64-bit host buffers are written in place; 32-bit ones go through scratch.
            if (port.data64 != nullptr && port.data64[c] != nullptr) {
                set_view({OutputView::Kind::F64, port.data64[c]});
                output_channels_.emplace_back(port.data64[c], frames);
            } else if (port.data64 == nullptr && port.data32 != nullptr &&
                       port.data32[c] != nullptr) {
                set_view({OutputView::Kind::F32, port.data32[c]});
                output_channels_.push_back(scratch_slice(output_scratch_, used, frames));
            } else {
                // The host gave no memory for this channel. The engine still gets a buffer to
                // write to, and copy_back() ignores what lands there.
                set_view({OutputView::Kind::None, nullptr});
                output_channels_.push_back(scratch_slice(output_scratch_, used, frames));
            }
        }
    }
    return views;
}

void ClapInstance::copy_back(std::size_t views) noexcept {
    // Inside the flush-to-zero region, so that no sample reaches the host subnormal.
    const DenormalGuard flushing;
    // Only the first views entries belong to this block. The list never shrinks here, so later
    // entries may still hold host pointers from a block with more channels.
    for (std::size_t i = 0; i < views; ++i) {
        if (output_views_[i].kind == OutputView::Kind::F32) {
            narrow_to_float(flushing, output_channels_[i],
                            static_cast<float*>(output_views_[i].host));
        } else if (output_views_[i].kind == OutputView::Kind::F64) {
            // These channels already are the host's own memory, so they are flushed in place with
            // no copy.
            flush_subnormals(flushing, output_channels_[i]);
        }
    }
}

void ClapInstance::drain_edits(const clap_output_events_t* out) noexcept {
    drain_edit_queue(*edit_queue_, out);
}

clap_process_status ClapInstance::process_block(const clap_process_t& process) {
    // The local holder keeps the shell alive to the end of the block, even if shell_ lets go of it
    // meanwhile.
    std::shared_ptr<ShellSlot> shell = shell_;
    RegionGuard shell_region(shell->region);
    HotShellWrapper& wrapper = shell->wrapper;

    // Queued state goes in before the events are converted, so this block's parameter events act
    // on top of it, and the conversion is told whether that happened.
    const bool state_applied = apply_queued_state(wrapper);

    RegionGuard instance_region(region_);
    convert_input_events(input_events_, process.in_events, info_, sample_rate_, note_bitmaps_, true,
                         state_applied);
    Transport block_transport = transport_from_clap(process.transport, sample_rate_);
    gather_inputs(process);
    const std::size_t views = gather_outputs(process);

    // split_block() appends to this list, so events left from the last block would be sent again.
    output_events_.clear();
    // Published before split_block() runs, which may change block_transport, so readers get the
    // transport as it stood at the start of the block.
    transport_->write(block_transport);

    const AudioBuffer whole{input_channels_, output_channels_, 0, process.frames_count};
    const ProcessStatus status = split_block(wrapper, whole, block_transport);
    copy_back(views);
    publish_latency(wrapper.engine().latency());

    drain_edits(process.out_events);
    const SendResult sent =
        send_output_events(output_events_, process.out_events, info_.note_output_ports);
    // The spans point into host buffers that are this block's only; process() clears them too when
    // an exception skips these lines.
    input_channels_.clear();
    output_channels_.clear();
    // With no way to send events, the engine's own status is dropped and the host is asked to go
    // on, even where the status would have meant sleep.
    if (sent == SendResult::MissingPush) {
        return CLAP_PROCESS_CONTINUE;
    }
    return to_clap_status(status);
}

clap_process_status ClapInstance::process(const clap_process_t& process) noexcept {
    try {
        // No exception may leave this noexcept function, so whatever is thrown ends in silent
        // outputs and an error status. Unwinding has released both regions by the time the outputs
        // are cleared.
        return process_block(process);
    } catch (...) {
        report_process_panic(GUARD_LABEL, wrapper_type_name(), current_panic_message());
    }
    input_channels_.clear();
    output_channels_.clear();
    zero_outputs(process);
    return CLAP_PROCESS_ERROR;
}

void ClapInstance::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    RegionGuard instance_region(region_);
    // Runs the same conversion as a block, but there is no audio and no splitting: values are set
    // in list order whatever their time, and events of other kinds have no effect on the
    // parameters.
    convert_input_events(input_events_, in, info_, sample_rate_, note_bitmaps_, false, false);
    for (const Event& e : input_events_) {
        if (e.kind == EventKind::ParamValue) {
            params_->set_plain(e.payload.param_value.param_id, e.payload.param_value.value);
        }
    }
    drain_edits(out);
}

clap_process_status plugin_process(const clap_plugin_t* plugin,
                                   const clap_process_t* process) noexcept {
    ClapInstance* self = ClapInstance::from(plugin);
    // Tested before self, because without a process record there are no outputs to silence.
    if (process == nullptr) {
        return CLAP_PROCESS_ERROR;
    }
    if (self == nullptr) {
        zero_outputs(*process);
        return CLAP_PROCESS_ERROR;
    }
    // An empty block returns before any region is taken or any event is read.
    if (process->frames_count == 0) {
        return CLAP_PROCESS_CONTINUE;
    }
    return self->process(*process);
}

} // namespace veska
