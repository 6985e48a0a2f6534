/*
 * Puts parameter edits into a ring under one producer lock, holding back a slot for the end of
 * each accepted begin. Values and ends follow the verdict recorded for their open gesture.
 */
#include "veska/clap/edit_queue.hpp"

namespace veska {

EditQueue::OpenGesture* EditQueue::find_open(std::uint32_t id) noexcept {
    // Newest first, so of two open gestures on one id, an end closes the later.
    for (std::size_t i = open_count_; i > 0; --i) {
        if (open_[i - 1].id == id) {
            return &open_[i - 1];
        }
    }
    return nullptr;
}

void EditQueue::close(OpenGesture* gesture) noexcept {
    // Keep begin order: shift the later entries down over the closed one.
    for (OpenGesture* g = gesture; g + 1 < open_.data() + open_count_; ++g) {
        *g = *(g + 1);
    }
    --open_count_;
}

bool EditQueue::push(const ParamEditMessage& message) noexcept {
    const std::lock_guard lock(producers_);
    // Only the consumer frees slots, so this count can only grow until the next push.
    const std::size_t free_slots = ring_.write_available();
    switch (message.kind) {
    case ParamEditMessage::BEGIN: {
        if (open_count_ == open_.size()) {
            return false;
        }
        // Room for this begin and its end: with 1 end reserved, 3 free slots suffice.
        const bool accepted = free_slots >= reserved_ends_ + 2;
        // A refused begin is recorded too, so its values and end are refused with it.
        open_[open_count_++] = {message.id, accepted};
        if (!accepted) {
            return false;
        }
        ring_.push(message);
        ++reserved_ends_;
        return true;
    }
    case ParamEditMessage::VALUE: {
        if (const OpenGesture* open = find_open(message.id); open != nullptr && !open->accepted) {
            return false;
        }
        // Values may not use reserved slots; one without an open gesture can still pass.
        if (free_slots < reserved_ends_ + 1) {
            return false;
        }
        return ring_.push(message);
    }
    case ParamEditMessage::END: {
        OpenGesture* open = find_open(message.id);
        if (open == nullptr) {
            return false;
        }
        const bool accepted = open->accepted;
        close(open);
        if (!accepted) {
            return false;
        }
        // The end now takes the slot reserved at its begin.
        --reserved_ends_;
        return ring_.push(message);
    }
    default:
        return false;
    }
}

} // namespace veska
