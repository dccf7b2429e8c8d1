// The game framework on its own: the update clock, the pointer queue, the camera, paths, groups.
#include "scene/Assets.h"
#include "scene/Camera.h"
#include "scene/Engine.h"
#include "scene/Group.h"
#include "scene/Pointer.h"
#include "scene/Sprite.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

using scene::Vec2;

namespace {

// Drives the framework without a display, moving a clock by hand and checking what the engine and
// its parts did. After each clock step the test asks dueUpdates how many updates are owed and
// calls runUpdate that many times, so the test sets the pace. States come from a factory lambda,
// which also keeps a raw pointer to the state it hands over, for the test to look into. The
// pointer, camera and group tests need no engine. The last two tests run the same motion with a
// drawing option off and on, and require the simulation to agree.
struct CountingState : scene::State {
    void create(scene::Engine&) override { ++creations; }
    void update(scene::Engine& engine) override {
        ++updates;
        State::update(engine);
    }
    void destroy(scene::Engine& engine) override {
        ++teardowns;
        State::destroy(engine);
    }
    int creations = 0, updates = 0, teardowns = 0;
};

// Members are built in declaration order: the engine takes the runtime's clock and the assets, so
// both must stand above it. The state pointer stands above it too, so that its null initializer
// cannot run after a factory call and wipe the result.
struct EngineFixture : ::testing::Test {
    EngineFixture()
        : assets(runtime.services().graphics, 160),
          engine(runtime.clock(), assets, 960, 640, [this](scene::Engine&) {
              auto fresh = std::make_unique<CountingState>();
              state = fresh.get();
              return fresh;
          }) {}
    // Returns how many updates ran. The clock moves in steps of 1 ms, so updates fall due one by
    // one and the catch-up limit does not cut the count; a length that is not a whole number of
    // milliseconds is rounded up.
    int runFor(platform::Micros micros) {
        int ran = 0;
        for (platform::Micros t = 0; t < micros; t += 1000) {
            runtime.clock().advanceMicros(1000);
            for (int n = engine.dueUpdates(); n > 0; --n, ++ran) engine.runUpdate();
        }
        return ran;
    }
    testsupport::HeadlessRuntime runtime;
    scene::Assets assets;
    CountingState* state = nullptr;
    scene::Engine engine;
};

} // namespace

TEST_F(EngineFixture, RunsThirtyUpdatesASecondOfClockTimeAndNoneWhilePaused) {
    // No createState call comes first: running the clock is enough to bring the state into being,
    // once.
    EXPECT_EQ(runFor(1000000), 30);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->creations, 1);
    EXPECT_EQ(state->updates, 30);
    engine.setPaused(true);
    EXPECT_EQ(runFor(5000000), 0);
    engine.setPaused(false);
    EXPECT_EQ(runFor(500000), 15) << "the paused time is not caught up";
    // A long stall is not caught up either.
    runtime.clock().advanceMicros(10000000);
    // Ten seconds at 30 updates a second would owe 300.
    EXPECT_EQ(engine.dueUpdates(), scene::Engine::maxCatchUp);
}

// A thirtieth of a second is 33333 1/3 microseconds. A step cut to whole microseconds would lag
// 1000 microseconds after 3000 updates, so the loop is long enough to show drift as well as a
// single miscount.
TEST_F(EngineFixture, ManualClockUpdatesStayInStepForever) {
    engine.createState();
    for (int i = 0; i < 3000; ++i) {
        runtime.clock().advanceUpdates(1);
        ASSERT_EQ(engine.dueUpdates(), 1) << "update " << i;
        engine.runUpdate();
    }
}

TEST_F(EngineFixture, RestartTearsDownAndCreatesAFreshState) {
    runFor(100000);
    CountingState* first = state;
    engine.restart();
    // The replaced state is read after restart returns, so this line relies on restart not having
    // freed it by then.
    EXPECT_EQ(first->teardowns, 1);
    EXPECT_NE(state, first);
    EXPECT_EQ(state->creations, 1);
    EXPECT_EQ(engine.updateNumber(), 0);
    engine.destroyState();
    engine.stop();
    // Unlike in the first test, running the clock must not bring a state into being once the
    // engine is stopped.
    EXPECT_EQ(runFor(1000000), 0);
    EXPECT_EQ(engine.state(), nullptr);
}

TEST(Pointer, EachUpdateTakesOnePressOrReleaseSoQuickTapsAreNotLost) {
    scene::Pointer pointer;
    using Phase = platform::PointerEvent::Phase;
    pointer.queue({Phase::Down, 100, 50}, 2);
    pointer.queue({Phase::Move, 120, 60}, 2);
    pointer.queue({Phase::Up, 140, 70}, 2);
    // Takes the press only. The move behind it stays queued, so the position is still 100/2, 50/2.
    pointer.beginUpdate({});
    EXPECT_TRUE(pointer.justPressed());
    EXPECT_TRUE(pointer.pressed());
    EXPECT_EQ(pointer.screen(), (Vec2{50, 25})) << "stage pixels become view pixels";
    // Passes over the move and stops at the release, whose position 140/2, 70/2 is the one
    // reported.
    pointer.beginUpdate({});
    EXPECT_FALSE(pointer.justPressed());
    EXPECT_TRUE(pointer.justReleased());
    EXPECT_FALSE(pointer.pressed());
    EXPECT_EQ(pointer.screen(), (Vec2{70, 35}));
    // The queue is empty now, and the release flag has lasted a single update.
    pointer.beginUpdate({});
    EXPECT_FALSE(pointer.justReleased());
}

TEST(Camera, LockOnCentresTheTargetAndTopDownWaitsForTheDeadZone) {
    scene::Sprite target(500, 500);
    target.width = target.height = 10;
    scene::Camera camera(400, 300);
    camera.setBounds(scene::Rect{0, 0, 1380, 2800});
    camera.follow(target, scene::Camera::Style::LockOn);
    camera.update();
    // The target's centre is (505, 505), so a 400 by 300 view scrolls to (305, 355), well inside
    // the bounds.
    EXPECT_EQ(camera.centre(), target.centre());
    // Near a corner the bounds win.
    target.x = 10;
    target.y = 10;
    // Centring on (15, 15) would need a scroll of (-185, -135), which the bounds hold at zero.
    camera.update();
    EXPECT_EQ(camera.scroll, (Vec2{0, 0}));

    target.x = 495;
    target.y = 495;
    // Puts the target in the middle of the view by hand, so the next moves can be measured from
    // the middle of the dead zone.
    camera.scroll = target.centre() - Vec2{200, 150};
    camera.follow(target, scene::Camera::Style::TopDown);
    Vec2 before = camera.scroll;
    target.x += camera.deadZone().width / 2 - 10;   // still inside the dead zone
    camera.update();
    EXPECT_EQ(camera.scroll, before);
    // Both moves together carry the centre 30 px past the zone's edge, and the camera has to make
    // up just that.
    target.x += 40;
    camera.update();
    EXPECT_NEAR(target.centre().x, camera.deadZone().right(), 1e-9) << "pulled along at the zone's edge";
}

// The drawn view over a camera that trails its target (a camera left where it was): a falling
// target stays on the stage with more room below it than above; one rocking in place moves
// nothing; and while a finger holds, the view keeps its distance from the camera.
TEST(LeadingView, KeepsAFallingTargetAheadOnTheStageAndStillWhileItRocks) {
    scene::Camera camera(960, 640);
    camera.setBounds(scene::Rect{0, 0, 1380, 2800});
    camera.scroll = {0, 0};
    scene::LeadingView view;
    Vec2 target{480, 320};
    view.advance(camera, target, 0, false);
    for (int update = 0; update < 60; ++update) {
        target.y += 15;                        // 450 px a second, downwards
        view.advance(camera, target, 1, false);
        const double onStage = target.y - view.shown(1).y;
        ASSERT_GT(onStage, 640 * scene::LeadingView::edge - 1e-9) << update;
        ASSERT_LT(onStage, 640 * (1 - scene::LeadingView::edge) + 1e-9) << update;
    }
    EXPECT_LT(target.y - view.shown(1).y, 320) << "more of the stage ahead of the fall than behind it";

    for (int update = 0; update < 60; ++update) {
        target.x += update % 10 < 5 ? 2 : -2;   // rocking
        view.advance(camera, target, 1, false);
    }
    const Vec2 settled = view.shown(1);
    for (int update = 0; update < 60; ++update) {
        target.x += update % 10 < 5 ? 2 : -2;
        view.advance(camera, target, 1, false);
        ASSERT_EQ(view.shown(1), settled) << "no bob as it rocks, update " << update;
    }

    const Vec2 apart = view.shown(1) - camera.scroll;
    camera.scroll.y += 37;
    target.y += 300;
    view.advance(camera, target, 2, true);
    EXPECT_EQ(view.shown(1) - camera.scroll, apart) << "held: a press stays where it was drawn";
    EXPECT_GE(view.shown(0.5).y, view.shown(0).y);
}

TEST_F(EngineFixture, PathSpeedFallsToZeroAtTheEndEvenWhenTheEndMoves) {
    engine.createState();
    scene::Sprite traveller(0, 0);
    traveller.width = traveller.height = 0;   // the path is the centre's
    traveller.followPath({{0, 0}, {500, 0}}, 500);
    EXPECT_EQ(traveller.pathSpeed(), 500);
    // At 500 px a second an update covers 16.67 px, so 29 updates reach about 483 and one more
    // would have ended the first path.
    for (int i = 0; i < 29; ++i) traveller.update(engine);
    EXPECT_EQ(traveller.pathSpeed(), 500);
    traveller.path().back() = {600, 0};       // the end moved while travelling
    // About 117 px are left to the new end, which is seven updates: six keep the speed and the
    // seventh arrives.
    for (int i = 0; i < 6; ++i) traveller.update(engine);
    EXPECT_EQ(traveller.pathSpeed(), 500);
    traveller.update(engine);
    EXPECT_EQ(traveller.pathSpeed(), 0);
    EXPECT_EQ(traveller.centre(), (Vec2{600, 0}));
}

TEST(Group, RemovingAndAddingAgainMovesAMemberToTheTop) {
    scene::Group group;
    scene::Sprite a, b, c;
    group.add(a);
    group.add(b);
    group.add(c);
    group.add(a);
    EXPECT_EQ(group.members().front(), &a) << "adding twice keeps one place";
    // Only a removal gives up the old place; the add that follows then appends at the end, which
    // is the top.
    group.remove(a);
    group.add(a);
    EXPECT_EQ(group.members(), (std::vector<scene::DisplayObject*>{&b, &c, &a}));
}

TEST(Overlap, OnlyCountsInsideTheWorldBounds) {
    testsupport::HeadlessRuntime runtime;
    scene::Assets assets(runtime.services().graphics, 160);
    scene::Engine engine(runtime.clock(), assets, 960, 640, [](scene::Engine&) { return std::make_unique<scene::State>(); });
    engine.setWorldBounds({0, 0, 1380, 2800}, 2);
    // With a width of 30, a spans -20 to 10 and b spans -40 to -10. They share -20 to -10, all
    // left of the world's edge at 0.
    scene::Sprite a(-20, 100), b(-40, 100);
    a.width = a.height = b.width = b.height = 30;
    EXPECT_FALSE(engine.overlap(a, b)) << "their common part lies outside the bounds";
    // b now spans -5 to 25, so the shared part, -5 to 10, crosses 0.
    b.x = -5;
    EXPECT_TRUE(engine.overlap(a, b)) << "their common part reaches into the bounds";
    b.x = 10;
    EXPECT_FALSE(engine.overlap(a, b)) << "touching edges do not overlap";
}

namespace {

// A sprite that moves 10 px right and turns 6 degrees each update.
struct SlidingState : scene::State {
    void create(scene::Engine&) override { add(sprite); }
    void update(scene::Engine& engine) override {
        sprite.x += 10;
        sprite.angle += 6;
        State::update(engine);
    }
    scene::Sprite sprite{100, 50};
};

} // namespace

// Frames drawn between updates show the sprite between its last two poses, by the clock; with
// interpolation off (or paused) a frame shows the last update exactly. The simulation is the same.
TEST_F(EngineFixture, InterpolatedFramesFallBetweenTheLastTwoUpdates) {
    std::vector<std::pair<std::int64_t, double>> simulatedBy;
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth ? "interpolated" : "plain");
        SlidingState* sliding = nullptr;
        scene::Engine slidingEngine(runtime.clock(), assets, 960, 640, [&sliding](scene::Engine&) {
            auto fresh = std::make_unique<SlidingState>();
            sliding = fresh.get();
            return fresh;
        });
        slidingEngine.interpolate = smooth;
        slidingEngine.createState();
        auto& graphics = runtime.services().graphics;
        const platform::Micros update = 1000000 / 30;
        // The order matters: the clock moves, the owed updates run, and only then is the frame
        // drawn, so the drawn pose read afterwards belongs to this moment.
        const auto stepTo = [&](platform::Micros micros) {
            runtime.clock().advanceMicros(micros);
            for (int n = slidingEngine.dueUpdates(); n > 0; --n) slidingEngine.runUpdate();
            slidingEngine.draw(graphics);
        };
        // Frames a quarter update apart, as a 120 Hz display would draw them.
        std::vector<double> xs, angles;
        for (int frame = 0; frame < 12; ++frame) {
            stepTo(update / 4);
            xs.push_back(sliding->sprite.drawnCorner().x);
            angles.push_back(sliding->sprite.drawnAngle());
        }
        const double simulated = sliding->sprite.x;
        if (smooth) {
            // Never ahead of the simulation, never backwards, and some frames between two updates.
            for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i], xs[i - 1]);
            EXPECT_LE(xs.back(), simulated);
            int between = 0;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                // Poses lie 10 px apart from 100, so the remainder tells how far a frame is
                // between two of them: 105 gives 5 and counts, 110 gives 0 and does not.
                if (std::fmod(xs[i] - 100, 10) > 0.5 && std::fmod(xs[i] - 100, 10) < 9.5) ++between;
                // Six degrees per 10 px is 0.6 a pixel, so a sprite drawn 5 px along must be
                // turned by 3 degrees.
                EXPECT_NEAR((xs[i] - 100) * 0.6, angles[i], 1e-6) << "the angle follows the same blend";
            }
            // With four frames to an update, about three of them fall between poses.
            EXPECT_GE(between, 6);
            slidingEngine.setPaused(true);
            slidingEngine.draw(graphics);
            EXPECT_EQ(sliding->sprite.drawnCorner().x, simulated) << "a paused play shows its last update";
        } else {
            for (double x : xs) EXPECT_EQ(std::fmod(x - 100, 10), 0);
            EXPECT_EQ(xs.back(), simulated);
        }
        simulatedBy.push_back({slidingEngine.updateNumber(), simulated});
    }
    EXPECT_EQ(simulatedBy[0], simulatedBy[1]) << "the same updates and positions either way";
}

namespace {

// A sprite the camera locks onto, moved by a list of vertical steps, one an update.
struct BouncingState : scene::State {
    void create(scene::Engine& engine) override {
        add(sprite);
        engine.camera().follow(sprite);
    }
    void update(scene::Engine& engine) override {
        // Once the list is used up the sprite stays where it is.
        if (next < steps.size()) sprite.y += steps[next++];
        State::update(engine);
    }
    scene::Sprite sprite{480, 1000};
    std::vector<double> steps;
    std::size_t next = 0;
};

} // namespace

// The eased follow softens the view's up and down without touching the camera, trails it by at
// most maxFollowLag, settles on it, shows a jump at once, and maps a press to what is drawn.
TEST_F(EngineFixture, EasedFollowSoftensTheViewsBounceButNotTheCamera) {
    std::vector<double> steps;
    for (int i = 0; i < 6; ++i) steps.push_back(60);    // a fall
    for (int i = 0; i < 4; ++i) steps.push_back(-50);   // the bounce
    for (int i = 0; i < 40; ++i) steps.push_back(0);    // at rest
    steps.push_back(900);                                // a cut
    std::vector<double> cameraBy[2], shownBy[2];
    for (int smooth = 0; smooth < 2; ++smooth) {
        BouncingState* bouncing = nullptr;
        scene::Engine view(runtime.clock(), assets, 960, 640, [&](scene::Engine&) {
            auto fresh = std::make_unique<BouncingState>();
            // The steps are filled in before the engine gets the state, so they are there from its
            // first update.
            fresh->steps = steps;
            bouncing = fresh.get();
            return fresh;
        });
        view.smoothFollow = smooth == 1;
        view.createState();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            runtime.clock().advanceUpdates(1);
            for (int n = view.dueUpdates(); n > 0; --n) view.runUpdate();
            cameraBy[smooth].push_back(view.camera().scroll.y);
            shownBy[smooth].push_back(view.shownCamera().scroll.y);
            // Update 8 is in the middle of the bounce, where the eased view and the camera can be
            // expected to stand apart.
            if (smooth && i == 8) {
                // A press where the frame shows a point lands on that point, not on the camera's.
                const platform::PointerEvent press{platform::PointerEvent::Phase::Down, 300, 200};
                const platform::PointerEvent taken = view.throughShownCamera(press);
                // Dividing by the view scale and adding the scroll gives a world height. The
                // converted press under the camera must give the same height as the original press
                // under the shown view.
                EXPECT_NEAR(taken.y / view.viewScale() + view.camera().scroll.y,
                            press.y / view.viewScale() + view.shownCamera().scroll.y, 1e-3);
                // Easing is vertical only, so x passes through unchanged.
                EXPECT_EQ(taken.x, press.x);
            }
        }
    }
    EXPECT_EQ(cameraBy[0], cameraBy[1]) << "the camera moves as it always did";
    EXPECT_EQ(shownBy[0], cameraBy[0]) << "without easing the frame shows the camera";
    // The jolt: the largest change of speed from one update to the next, as at the bounce.
    const auto jolt = [](const std::vector<double>& ys) {
        double largest = 0;
        // The second difference is the change of speed: going from 60 down to 50 up gives 110. The
        // loop stops before the last entry, since the cut of 900 would drown the bounce.
        for (std::size_t i = 2; i + 1 < ys.size(); ++i) largest = std::max(largest, std::abs(ys[i] - 2 * ys[i - 1] + ys[i - 2]));
        return largest;
    };
    EXPECT_LT(jolt(shownBy[1]), jolt(cameraBy[1]) * 0.5);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_LE(std::abs(shownBy[1][i] - cameraBy[1][i]), scene::Engine::maxFollowLag) << "update " << i;
    // This is the last of the 40 resting updates, just before the cut.
    EXPECT_NEAR(shownBy[1][steps.size() - 2], cameraBy[1][steps.size() - 2], 0.5) << "at rest it settles";
    EXPECT_EQ(shownBy[1].back(), cameraBy[1].back()) << "a cut is shown at once";
}
