// Texture handles and the texture changes each pass hands to the renderer.
#include "gui_context_impl.hpp"

namespace veska {
// Runs when the last copy of the handle goes, so the texture is listed for freeing once.
TextureHandle::State::~State() {
    if (manager) {
        manager->release(id);
    }
}

TextureId TextureHandle::id() const {
    return state_ ? state_->id : TextureId{};
}

// An empty handle returns a reference to the static string, which outlives the call.
const std::string& TextureHandle::name() const {
    static const std::string empty;
    return state_ ? state_->name : empty;
}

void TextureHandle::set(ColorImage image, TextureOptions options) {
    if (!state_) {
        return;
    }
    state_->manager->update(state_->id, std::move(image), options);
}

// Taking shared_from_this() requires the manager to be owned by a shared_ptr, and lets the handle
// keep it alive.
TextureHandle TextureManager::allocate(std::string name, ColorImage image, TextureOptions options) {
    auto state = std::make_shared<TextureHandle::State>();
    state->name = std::move(name);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state->id = TextureId{next_id_++};
        delta_.set.emplace_back(state->id,
                                ImageDelta{std::make_shared<const ColorImage>(std::move(image)),
                                           options, std::nullopt});
    }
    // The manager is set last: a handle whose upload was never listed must not free.
    state->manager = shared_from_this();
    return TextureHandle(std::move(state));
}

void TextureManager::update(TextureId id, ColorImage image, TextureOptions options) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Appends without replacing an earlier entry: two updates in one pass are both listed, in call
    // order.
    delta_.set.emplace_back(id, ImageDelta{std::make_shared<const ColorImage>(std::move(image)),
                                           options, std::nullopt});
}

void TextureManager::release(TextureId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    delta_.free.push_back(id);
}

TexturesDelta TextureManager::take_delta() {
    std::lock_guard<std::mutex> lock(mutex_);
    TexturesDelta out = std::move(delta_);
    // A moved-from delta has unspecified contents, so it is reset under the same lock; a
    // concurrent change lands in this delta or the next.
    delta_ = {};
    return out;
}

// Order is kept within each list but not between the two, so a consumer has to apply the uploads,
// draw, and then free.
void TexturesDelta::append(TexturesDelta&& other) {
    for (auto& s : other.set) {
        set.push_back(std::move(s));
    }
    for (auto f : other.free) {
        free.push_back(f);
    }
}

} // namespace veska
