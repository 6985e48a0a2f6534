// Smooth wheel scrolling for the toolkit's scroll areas: the wheel points that arrive are handed
// to the toolkit over several passes, about 90 % of what is outstanding within 0.1 s, and what is
// left below one point at once, so a notch scrolls smoothly and no point of it is lost. The
// widgets read the unspread points of a pass (InputState::raw_scroll_delta). Values only; the
// context's owner uses it inside a pass.
#pragma once

#include <cmath>

#include "veska/editor_host/gui_types.hpp"

namespace veska {

class WheelSpread {
public:
    void add(Vec2 points) { outstanding_ += points; }

    // The share handed out in a pass of dt seconds (dt > 0).
    Vec2 take(float dt) {
        const float share = 1.0f - std::pow(0.1f, dt / 0.1f);
        Vec2 step = outstanding_ * share;
        if (std::fabs(outstanding_.x) < 1.0f) {
            step.x = outstanding_.x;
        }
        if (std::fabs(outstanding_.y) < 1.0f) {
            step.y = outstanding_.y;
        }
        outstanding_ -= step;
        return step;
    }

    bool pending() const { return outstanding_.x != 0.0f || outstanding_.y != 0.0f; }

private:
    Vec2 outstanding_;
};

} // namespace veska
