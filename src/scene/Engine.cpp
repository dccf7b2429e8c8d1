#include "scene/Engine.h"

#include "platform/Contract.h"
#include "scene/Assets.h"
#include "scene/Canvas.h"
#include "scene/DebugPhysics.h"
#include "scene/Sprite.h"

#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>

namespace scene {

Engine::Engine(const platform::Clock& clock, Assets& assets, int stageWidth, int stageHeight, StateFactory factory)
    : clock(clock), art(assets), stageW(stageWidth), stageH(stageHeight), factory(std::move(factory)),
      view(stageWidth, stageHeight) {
    QUILLABY_EXPECT_MAIN_THREAD();
    resetSchedule();
}

Engine::~Engine() {
    if (current && created) current->destroy(*this);
}

void Engine::resetSchedule() {
    epoch = clock.nowMicros();
    scheduled = 0;
}

int Engine::dueUpdates() {
    QUILLABY_EXPECT_MAIN_THREAD();
    retired.reset();
    if (stopped || isPaused) return 0;
    // The k-th update is due once the clock reads epoch + floor(k s / 30); counting this way keeps
    // a manual clock advanced by whole updates exactly in step.
    std::int64_t sinceEpoch = clock.nowMicros() - epoch;
    std::int64_t reached = (sinceEpoch * updatesPerSecond + updatesPerSecond - 1) / 1000000;
    std::int64_t due = reached - scheduled;
    if (due > maxCatchUp) {
        // A stall (a debugger, a slow disk) is not caught up: the play slows down instead.
        scheduled = reached - maxCatchUp;
        due = maxCatchUp;
    }
    return due > 0 ? static_cast<int>(due) : 0;
}

void Engine::createState() {
    if (created || stopped) return;
    if (!current) current = factory(*this);
    created = true;
    updatesRun = 0;
    current->create(*this);
}

void Engine::runUpdate() {
    QUILLABY_EXPECT_MAIN_THREAD();
    ++scheduled;
    if (stopped || isPaused) return;
    createState();
    if (!current) return;
    ++updatesRun;
    scrollBefore = view.scroll;
    if (beforeUpdate) beforeUpdate(updatesRun);
    cursor.beginUpdate(recorder, updatesRun);
    current->update(*this);
    view.update();
    easeShownFollow();
}

void Engine::easeShownFollow() {
    const double target = view.scroll.y;
    // A first view, or a jump (a restart, a cut) is shown at once, as the interpolation does.
    if (!smoothFollow || shownFresh || std::abs(target - shownY) > 200) {
        shownY = shownYBefore = target;
        shownFresh = false;
        return;
    }
    shownYBefore = shownY;
    shownY += (target - shownY) * followEase;
    shownY = std::clamp(shownY, target - maxFollowLag, target + maxFollowLag);
}

void Engine::draw(platform::Graphics& graphics) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // The play covers the whole stage: clearing is a plain fill, where a blended rectangle of the
    // same colour costs the software renderer a blend per pixel.
    graphics.clear(background);
    if (!current || !created) return;
    Canvas canvas(graphics, shownCamera(), viewScale());
    canvas.setMoment(updatesRun, drawBlend());
    current->draw(canvas);
    if (debugPhysics) {
        if (b2World* world = current->physicsWorld()) {
            DebugPhysics overlay;
            overlay.drawWorld(*world, canvas);
        }
    }
}

Camera Engine::shownCamera() const {
    Camera shown = view;
    if (shownOverride) {
        shown.scroll = *shownOverride;
        return shown;
    }
    const double blend = drawBlend();
    if (blend < 1) {
        const Vec2 moved = view.scroll - scrollBefore;
        if (std::abs(moved.x) < 200 && std::abs(moved.y) < 200) shown.scroll = scrollBefore + moved * blend;
    }
    if (smoothFollow && !shownFresh && updatesRun > 0) shown.scroll.y = shownYBefore + (shownY - shownYBefore) * blend;
    return shown;
}

platform::PointerEvent Engine::throughShownCamera(const platform::PointerEvent& event) const {
    const Vec2 shift = (shownCamera().scroll - view.scroll) * view.zoom * viewScale();
    platform::PointerEvent moved = event;
    moved.x = static_cast<float>(event.x + shift.x);
    moved.y = static_cast<float>(event.y + shift.y);
    return moved;
}

double Engine::drawBlend() const {
    if (!interpolate || isPaused || stopped || updatesRun == 0 || scheduled == 0) return 1;
    // Update k is due once the clock reads epoch + k / 30 s; a frame drawn a fraction f of an
    // update past the last one's moment shows the way from the update before to it, f of it done,
    // so the picture always trails the simulation by one update and never jumps ahead of it.
    const double sinceEpoch = double(clock.nowMicros() - epoch) * updatesPerSecond / 1e6;
    return std::clamp(sinceEpoch - double(scheduled), 0.0, 1.0);
}

void Engine::restart() {
    QUILLABY_EXPECT_MAIN_THREAD();
    destroyState();
    view = Camera(stageW, stageH);
    shownFresh = true;
    worldBounds = Rect{-1e9, -1e9, 2e9, 2e9};
    current = factory(*this);
    createState();
}

void Engine::destroyState() {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (current && created) current->destroy(*this);
    retired = std::move(current);
    created = false;
}

void Engine::setPaused(bool paused) {
    if (isPaused && !paused) resetSchedule();   // the paused time is not caught up
    isPaused = paused;
}

void Engine::onPointer(const platform::PointerEvent& event) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (listening) cursor.queue(event, viewScale());
}

Vec2 Engine::pointerWorld() const {
    return cursor.screen() / view.zoom + view.scroll;
}

void Engine::setViewSize(double width, double height) {
    view.width = width;
    view.height = height;
}

void Engine::setWorldBounds(const Rect& bounds, int subdivisionDepth) {
    worldBounds = bounds;
    overlapDepth = subdivisionDepth;
}

bool Engine::overlap(const Sprite& a, const Sprite& b) const {
    Rect boxA = a.box(), boxB = b.box();
    return boxA.overlaps(boxB) && boxA.intersection(boxB).overlaps(worldBounds);
}

} // namespace scene
