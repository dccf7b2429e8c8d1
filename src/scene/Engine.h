// Engine: the game framework's host. It runs one State at a time: creation on its first frame,
// updates at 30 a second of clock time (each standing for exactly 1/30 s, so the simulation does
// not depend on the display), drawing whenever the loop draws, teardown and restart. It owns the
// camera and the pointer, and the paused flag. Main thread only (checked); the owner drives it:
//
//     for (int n = engine.dueUpdates(); n > 0; --n) engine.runUpdate();
//     engine.draw(graphics);
#pragma once
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Graphics.h"
#include "scene/Camera.h"
#include "scene/Pointer.h"
#include "scene/SimTime.h"
#include "scene/State.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace scene {

class Assets;
class Sprite;

class Engine {
public:
    using StateFactory = std::function<std::unique_ptr<State>(Engine&)>;
    // At most this many updates run in one turn of the loop; a longer stall is not caught up.
    static constexpr int maxCatchUp = 5;

    // The view starts at the stage size; the state may size it anew in its creation step.
    Engine(const platform::Clock& clock, Assets& assets, int stageWidth, int stageHeight, StateFactory factory);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The frame loop. dueUpdates is 0 while paused or stopped.
    int dueUpdates();
    void runUpdate();
    void draw(platform::Graphics& graphics);
    // Makes and creates the state if this has not happened yet (it normally happens on the first frame).
    void createState();

    // Control. restart() tears the state down and makes a fresh one; destroyState() tears it down
    // and leaves none; stop() ends the frame loop. The state object itself is freed later, so a
    // state may be torn down from inside its own update.
    void restart();
    void destroyState();
    void stop() { stopped = true; }
    bool isStopped() const { return stopped; }
    State* state() { return current.get(); }

    void setPaused(bool paused);
    bool paused() const { return isPaused; }
    int frameRate() const { return isPaused ? 0 : updatesPerSecond; }

    // Input. Events arrive in stage pixels; detached input ignores them.
    void onPointer(const platform::PointerEvent& event);
    void attachInput() { listening = true; }
    void detachInput() { listening = false; }
    bool inputAttached() const { return listening; }
    void resetInput() { cursor.reset(); }
    const Pointer& pointer() const { return cursor; }
    // The pointer's world position: its screen position through the camera.
    Vec2 pointerWorld() const;
    // Sees every pointer event an update takes, with that update's number (for recording).
    std::function<void(std::int64_t, const platform::PointerEvent&)> recorder;
    // Runs at the start of each update with its number, before the pointer takes its events
    // (for replaying: events fed here are taken by this update).
    std::function<void(std::int64_t)> beforeUpdate;

    Camera& camera() { return view; }
    // World pixels shown: the camera's size. Stage pixels per world pixel follow from it.
    void setViewSize(double width, double height);
    double viewScale() const { return stageW / view.width; }
    int stageWidth() const { return static_cast<int>(stageW); }
    int stageHeight() const { return static_cast<int>(stageH); }

    // Seconds one update stands for.
    double elapsed() const { return 1.0 / updatesPerSecond; }
    // Updates run by the current state; 0 before its first.
    std::int64_t updateNumber() const { return updatesRun; }
    Assets& assets() { return art; }

    // Overlap tests only count inside the world bounds.
    void setWorldBounds(const Rect& bounds, int subdivisionDepth);
    bool overlap(const Sprite& a, const Sprite& b) const;

    void setBackground(platform::Color color) { background = color; }
    // Draw between the last two updates by the clock, so motion is smooth at any display rate;
    // what is simulated does not change. Off: each frame shows the last update (headless runs).
    bool interpolate = false;
    // How far the clock has gone from the update before the last to the last (0 to 1); 1 when
    // not interpolating, paused or stopped.
    double drawBlend() const;
    // The camera as this moment's frame shows it (between the last two updates, see drawBlend):
    // for whatever a host draws over the play in the play's own place.
    Camera shownCamera() const;
    bool debugPhysics = false;                // outline the state's physics world over the pictures
    // Ease the frame's vertical following of the camera: the picture trails an up or down move by a
    // few updates (at most maxFollowLag), so a bouncing nut does not shake the view. Drawing only:
    // the camera itself, and so everything simulated, is untouched.
    bool smoothFollow = false;
    static constexpr double followEase = 0.25;     // of the way to the camera, each update
    static constexpr double maxFollowLag = 80;     // world px
    // While set, every frame shows this scroll instead of the camera's (a host's look over the level
    // before the play starts); drawing only.
    void showScroll(std::optional<Vec2> scroll) { shownOverride = scroll; }
    // A live pointer event (stage pixels) moved so that the camera maps it to the world point this
    // moment's frame shows under it: a press lands on the hole where it is drawn. Replays hand the
    // engine what the play took, so they bypass this.
    platform::PointerEvent throughShownCamera(const platform::PointerEvent& event) const;

private:
    void resetSchedule();
    void easeShownFollow();

    const platform::Clock& clock;
    Assets& art;
    double stageW, stageH;
    StateFactory factory;
    std::unique_ptr<State> current;
    std::unique_ptr<State> retired;           // torn down, freed at the next turn of the loop
    bool created = false;
    bool stopped = false;
    bool isPaused = false;
    bool listening = true;
    platform::Micros epoch = 0;
    std::int64_t scheduled = 0;               // updates run since the epoch
    std::int64_t updatesRun = 0;
    Camera view;
    Vec2 scrollBefore;                        // the camera's scroll before the last update
    double shownY = 0, shownYBefore = 0;      // the eased vertical scroll after the last update and the one before
    bool shownFresh = true;                   // no update yet since the view was made: nothing to ease from
    std::optional<Vec2> shownOverride;
    Pointer cursor;
    Rect worldBounds{-1e9, -1e9, 2e9, 2e9};
    int overlapDepth = 0;
    platform::Color background{0, 0, 0, 255};
};

} // namespace scene
