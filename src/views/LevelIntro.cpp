#include "views/LevelIntro.h"

#include "platform/Contract.h"
#include "play/Game.h"
#include "play/PlayState.h"

#include <algorithm>

namespace views {

LevelIntro::LevelIntro(play::Game& game, platform::Micros now) : game(game), last(now) {
    QUILLABY_EXPECT_MAIN_THREAD();
    game.togglePause(true);   // creates the play, so its level and camera exist
    scene::Engine& engine = game.engine();
    const scene::Camera& camera = engine.camera();
    startScroll = camera.scroll;
    const play::PlayState* state = game.play();
    if (!state || !state->getEnd()) {
        finish(false);
        return;
    }
    // The goal in the middle of the view, the view kept inside the level as the camera keeps it.
    scene::Camera onGoal = camera;
    onGoal.scroll = state->getEnd()->centre() - scene::Vec2{camera.width, camera.height} / (2 * camera.zoom);
    if (const auto& bounds = camera.bounds()) {
        const double viewW = camera.width / camera.zoom, viewH = camera.height / camera.zoom;
        onGoal.scroll.x = std::max(bounds->x, std::min(onGoal.scroll.x, bounds->right() - viewW));
        onGoal.scroll.y = std::max(bounds->y, std::min(onGoal.scroll.y, bounds->bottom() - viewH));
    }
    goalScroll = onGoal.scroll;
    engine.showScroll(goalScroll);
}

void LevelIntro::advance(platform::Micros now, bool held) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (over) return;
    if (!held) elapsed += std::max<platform::Micros>(0, now - last);
    last = now;
    if (elapsed >= restMicros + travelMicros) {
        finish(held);
        return;
    }
    const double t = std::clamp(double(elapsed - restMicros) / double(travelMicros), 0.0, 1.0);
    const double eased = t * t * (3 - 2 * t);   // starts and stops gently
    game.engine().showScroll(goalScroll + (startScroll - goalScroll) * eased);
}

void LevelIntro::finish(bool held) {
    if (over) return;
    over = true;
    game.engine().showScroll(std::nullopt);
    // The play's clock starts here: an unpause does not catch up the time it was held.
    if (!held) game.togglePause(false);
}

} // namespace views
