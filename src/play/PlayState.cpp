/*
 * Plays one level from start to outcome. Setup builds the physics world first, then the layout,
 * nut, walls and pieces that live in it, and adds them to the state in drawing order. Each update
 * steps the physics, steers the camera, tests for the goal or a dead nut and, once the play is
 * finished, waits before reporting a win or a loss; the pieces are updated last. The phase leaves
 * Running once, at the goal or at the nut's death, and what follows depends on it. Groups refer to
 * pieces that other members own, so teardown empties the groups before it frees the pieces.
 */
#include "play/PlayState.h"

#include <algorithm>

#include "platform/Contract.h"
#include "play/levels/LevelOne.h"
#include "play/levels/LevelThree.h"
#include "play/levels/LevelTwo.h"
#include "play/Sounds.h"
#include "scene/Assets.h"
#include "scene/Engine.h"
#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <cmath>

namespace play {
namespace {

std::unique_ptr<ALevel> makeLayout(int levelNumber, PlayContext& play) {
    switch (levelNumber) {
    case 2: return std::make_unique<LevelTwo>(play);
    case 3: return std::make_unique<LevelThree>(play);
    default: return std::make_unique<LevelOne>(play);   // 1: the constructor holds the number to 1 to 3
    }
}

// Pixels, turned into metres when the body is made. The second value is half the size, as SetAsBox
// wants it: {30, 35} is a block 60 by 70 px.
struct Wall {
    scene::Vec2 centre;
    scene::Vec2 half;
};

} // namespace

// Nothing is built here beyond the seeded random source; the world and the pieces wait for create,
// which has the engine they need.
PlayState::PlayState(Sounds& sounds, std::uint32_t seed, int level, NutType nutType)
    : sounds(sounds), random(seed), levelNumber(level), nutType(nutType) {
    // A level number from outside (a replay, a stored choice, the command line) is read into 1 to 3
    // where it comes in; here another one is a maker's mistake.
    QUILLABY_EXPECT(level >= 1 && level <= 3, "a play is of level 1, 2 or 3");
}

PlayState::~PlayState() = default;

void PlayState::create(scene::Engine& host) {
    engine = &host;
    host.setBackground(background);
    makeWorld();
    // The pieces are handed this context, so it is filled before the first of them is made and
    // emptied only after the last is gone.
    context.emplace(PlayContext{*world, host, host.assets(), sounds, random, levelNumber});
    level = makeLayout(levelNumber, *context);
    // The nut starts above the world's top edge (y is -50) and falls in through the opening in the
    // ceiling. The layout comes first because it supplies the bomb time and the break amount.
    nut = std::make_unique<Nut>(*context, 100, -50, nutType, level->bombTime, level->breakAmount);
    makeWalls();
    buildPuzzle();
    for (const scene::Vec2& point : level->getHoles()) {
        freeHoles.push_back(std::make_unique<Hole>(*context, point.x, point.y));
        holesGroup.add(*freeHoles.back());
    }
    if (levelNumber == 1) {
        if (scene::Group* instructions = level->getInstructions()) {
            instructions->active = false;     // still pictures
            add(*instructions);
        }
    }

    // The picture is 175 by 272 px, but the sprite's own size is cut to 50 by 50 for the overlap
    // test in update, so the nut has to reach a small spot and not merely touch the picture. The
    // spot ends at gameHeight - 150, 15 px above the top of the block under it.
    end = std::make_unique<scene::Sprite>(150, gameHeight - 200);
    end->loadGraphic(host.assets(), "play/EndGraphic", 175, 272);
    end->width = 50;
    end->height = 50;
    end->offset = {25, 272.0 / 2 + 40};
    end->active = false;
    add(*end);
    add(*nut);
    add(makePicture("play/TopBorder", 270, -10));
    add(makePicture("play/BottomBorder", 95, 2700));
    add(holesGroup);
    makeSideColumns();
    sideColumns.active = false;
    add(sideColumns);

    // This first scroller has no path and is never added to the state; it is there so that update
    // can ask for its path before trackTo has made one.
    scrollers.push_back(std::make_unique<scene::Sprite>(nut->x, nut->y));
    scroller = scrollers.back().get();
    scroller->visible = false;

    if (nutType == NutType::Bomb) {
        add(*nut->getText());
    } else if (nutType == NutType::Touchy) {
        contactListener.onStartContact = [this] { countTouch(); };
        world->SetContactListener(&contactListener);
    }

    host.camera().zoom = 1;
    // The view's size is needed by the instructions' fitting and by the counter's position below,
    // so it is set before both.
    sizeView(host);
    scene::Rect bounds{0, 0, gameWidth, gameHeight};
    host.camera().setBounds(bounds);
    host.setWorldBounds(bounds, 2);
    // The instructions the first view cuts are moved inside it, clear of the side columns' bark.
    const scene::Vec2 first = host.camera().scroll;
    // px: the walls' inner edges, where the columns' bark ends
    const double left = std::max(first.x, 100.0), right = std::min(first.x + viewWidth, gameWidth - 90.0);
    level->fitInstructions({left, first.y, right - left, viewHeight});
    makeCounter(host);
}

void PlayState::makeWorld() {
    // Gravity is positive because y grows down the screen.
    world = std::make_unique<b2World>(b2Vec2(0, 10));
    world->SetAllowSleeping(true);
    world->SetWarmStarting(true);
}

void PlayState::makeWalls() {
    const double w = gameWidth, h = gameHeight;
    // The ceiling's centre is half of w + 520 and its half width is w / 2, so its left edge is at
    // 260 whatever w is. The left wall's inner edge is at 100, which leaves the 160 px.
    const Wall layout[] = {
        {{0, h / 2}, {100, h / 2}},                  // left wall
        {{w + 10, h / 2}, {100, h / 2}},             // right wall
        {{(w + 520) / 2, 0}, {w / 2, 100}},          // ceiling: 160 px opening at the top left
        {{w / 2, h}, {w / 2, 100}},                  // floor, the ground body
        {{150, h - 100}, {30, 35}},                  // block under the goal
    };
    for (std::size_t i = 0; i < std::size(layout); ++i) {
        b2BodyDef definition;
        definition.type = b2_staticBody;
        definition.position = scene::toMetres(layout[i].centre);
        scene::Body wall(*world, definition);
        b2PolygonShape box;
        box.SetAsBox(static_cast<float>(scene::toMetres(layout[i].half.x)),
                     static_cast<float>(scene::toMetres(layout[i].half.y)));
        wall->CreateFixture(&box, 0);
        // The floor is kept apart because buildPuzzle ties the obstacles' joints to it, so
        // makeWalls has to run before that. The index refers to the floor's place in the table and
        // must follow it if rows are moved.
        if (i == 3) {
            groundBody = std::move(wall);
        } else {
            walls.push_back(std::move(wall));
        }
    }
}

void PlayState::buildPuzzle() {
    for (const FloorRecord& record : level->getFloors()) {
        floors.push_back(std::make_unique<Floor>(*context, record.x, record.y, record.width, record.height,
                                                 record.angle, record.img, record.imgw, record.imgh));
        add(*floors.back());
    }
    // An obstacle's base is added before the obstacle, so it is drawn beneath it. Holes go to
    // holesGroup and not to the state, so that they are all drawn and switched on or off together.
    for (auto& obstacle : level->getDynamicElements()) {
        obstacle->makeJoint(*groundBody.get());
        if (scene::Sprite* base = obstacle->getBase()) add(*base);
        add(*obstacle);
        for (Hole* hole : obstacle->getHoles()) holesGroup.add(*hole);
    }
    for (auto& wedge : level->getStaticElements()) {
        add(*wedge);
        if (Hole* hole = wedge->getHole()) holesGroup.add(*hole);
    }
}

// The list owns the picture and the caller only gets a reference, which stays good as the list
// grows because each sprite has its own allocation.
scene::Sprite& PlayState::makePicture(const char* name, double x, double y) {
    pictures.push_back(std::make_unique<scene::Sprite>(x, y));
    pictures.back()->loadGraphic(engine->assets(), name);
    pictures.back()->active = false;
    return *pictures.back();
}

void PlayState::makeSideColumns() {
    const char* pieces[] = {"play/EdgeTop", "play/EdgeSecond", "play/EdgeThird", "play/EdgeBottom"};
    for (double columnX : {-10.0, gameWidth - 90.0}) {
        double pieceY = 0;
        for (const char* piece : pieces) {
            sideColumns.add(makePicture(piece, columnX, pieceY));
            pieceY += 700;
        }
    }
}

void PlayState::sizeView(scene::Engine& host) {
    // The view fills the screen at the layout's density: the stage divided by 2 from 280 dpi,
    // by 1.5 from 200 dpi.
    int dpi = host.assets().dpi();
    // For example, a stage 1080 px wide at 320 dpi gives a view 540 wide, and one 720 px wide at
    // 240 dpi gives 480.
    double factor = dpi >= 280 ? 2 : dpi >= 200 ? 1.5 : 1;
    viewWidth = host.stageWidth() / factor;
    viewHeight = host.stageHeight() / factor;
    host.setViewSize(viewWidth, viewHeight);
}

void PlayState::makeCounter(scene::Engine& host) {
    // Fixed to the screen: 35 px above the view's bottom edge, wherever the camera stands.
    countText = std::make_unique<scene::Text>(host.assets(), 50, viewHeight - 35, 400, "Time: 0.00");
    countText->scrollFactor = {0, 0};
    countText->setFormat("Marker", 16, platform::Color::rgb(0x000000), scene::Text::Align::Left);
    add(*countText);
}

void PlayState::update(scene::Engine& host) {
    if (host.paused()) return;
    if (!world) {
        State::update(host);
        return;
    }
    // Contacts are reported inside this step, so touches are counted before the release below is
    // handled.
    world->Step(static_cast<float>(timestep), viterations, piterations);
    world->ClearForces();

    scene::Vec2 d = distanceToNut();
    const scene::Pointer& pointer = host.pointer();
    scene::Camera& camera = host.camera();
    scene::Vec2 v = nut->getVelocity();

    // A release arms the count again, so the next press can add a touch, and sends the camera to
    // the nut if it is far off.
    if (pointer.justReleased()) {
        newclick = true;
        trackTo();
    }
    // The nut may move while the camera travels, so the path's end is moved to it whenever it is
    // more than 5 px off on either axis.
    if (scroller->hasPath()) {
        scene::Vec2 nutCentre = nut->centre();
        scene::Vec2& last = scroller->path().back();
        if (std::abs(last.x - nutCentre.x) > 5 || std::abs(last.y - nutCentre.y) > 5) last = nutCentre;
    }
    // A speed of 0 means the scroller has arrived. It leaves the state but stays owned by
    // scrollers, so the pointer remains good; a nut still moving on both axes then becomes the
    // camera's target.
    if (scroller->hasPath() && scroller->pathSpeed() == 0) {
        scroller->stopFollowingPath();
        scroller->velocity = {};
        remove(*scroller);
        if (v.x != 0 && v.y != 0) camera.follow(*nut, scene::Camera::Style::TopDown);
    }
    // With the nut at rest, the camera is let go once the nut is within a sixth of the view from
    // its centre: 80 px across in a view 480 wide.
    if (v.x == 0 && v.y == 0 && camera.target() && d.x < viewWidth / 6 && d.y < viewHeight / 6) {
        camera.stopFollowing();
    }
    if (std::abs(v.x) > 0.1 && std::abs(v.y) > 0.1 && !camera.target() && !scroller->hasPath() && !pointer.pressed()) {
        trackTo();
    }
    // The clock advances before the goal test, so the update of arrival is counted, and it stands
    // still from the next one on. The wait below starts in that same update.
    if (!isFinished()) {
        time.advance();
        setCounterText();
        if (host.overlap(*nut, *end)) gameComplete();
    }
    // A nut that dies while running is finished; settling the outcome shows it broken at once.
    if (nut->isDead() && phase == Phase::Running) phase = Phase::Arrived;
    if (isFinished()) {
        waitTime.advance();
        settleOutcome();
        // The host hears of the outcome after this update; nothing more happens in it.
        if (outcome) return;
    }
    // A hole acts only on a press, while it is held and at the release: with the pointer up and
    // still, every hole is closed and its update would do nothing.
    holesGroup.active = pointer.justPressed() || pointer.pressed() || pointer.justReleased();
    State::update(host);
}

// Members are drawn in the order they were added, with two exceptions: the instructions come just
// before the holes and the nut just after them. If the holes are not drawn, the nut comes last. A
// nut taken out of the state is not drawn at all.
void PlayState::draw(scene::Canvas& canvas) {
    scene::Group* notes = level ? level->getInstructions() : nullptr;
    if (notes && !contains(*notes)) notes = nullptr;
    scene::DisplayObject* shownNut = nut && contains(*nut) && nut->visible ? nut.get() : nullptr;
    for (scene::DisplayObject* member : members()) {
        if (!member || !member->visible || member == notes || member == nut.get()) continue;
        const bool holes = member == &holesGroup;
        if (holes && notes && notes->visible) notes->draw(canvas);
        member->draw(canvas);
        if (holes && shownNut) {
            shownNut->draw(canvas);
            shownNut = nullptr;
        }
    }
    if (shownNut) shownNut->draw(canvas);
}

scene::Vec2 PlayState::distanceToNut() const {
    scene::Vec2 centre = engine->camera().centre();
    return {std::abs(centre.x - nut->x), std::abs(centre.y - nut->y)};
}

void PlayState::setCounterText() {
    if (nutType == NutType::Touchy) {
        countText->setText("Touches: " + std::to_string(nut->touches));
    } else {
        countText->setText("Time: " + Score::fromHundredths(time.hundredths()).toText());
    }
}

void PlayState::trackTo() {
    scene::Vec2 d = distanceToNut();
    if (d.x <= moveDiff && d.y <= viewHeight / 2) return;
    // A scroller still travelling is abandoned where it is: it stays, invisible, steering nothing.
    scene::Vec2 from = engine->camera().centre();
    auto next = std::make_unique<scene::Sprite>(from.x, from.y);
    // The sprite is shifted by half its size so that its centre, not its corner, lies on the
    // camera's centre; otherwise the view would jump when the camera locks on.
    next->x = from.x - next->width / 2;
    next->y = from.y - next->height / 2;
    next->visible = false;
    next->followPath({from, nut->centre()}, 500);
    scroller = next.get();
    scrollers.push_back(std::move(next));
    add(*scroller);
    engine->camera().follow(*scroller, scene::Camera::Style::LockOn);
}

void PlayState::gameComplete() {
    if (isFinished()) return;
    phase = Phase::Arrived;
    if (nutType == NutType::Bomb) nut->won = true;
    sounds.playSound("success");
}

// Called on each update once the play is finished. The first call that finds a Touchy or Bomb nut
// dead swaps it for its remains; later calls wait for the loss. The wait runs from the end of
// Running and is not restarted: a Touchy nut that arrives and dies 1 s later is lost 2 s after
// that.
void PlayState::settleOutcome() {
    if (nut->isDead() && nutType == NutType::Touchy) {
        if (!isEnded()) {
            phase = Phase::Broken;
            nut->makeBrokenBodies();
            add(*nut->getBrokenBodies());
            // Taking the holes out and adding them again puts them last, so they are drawn over
            // the remains.
            remove(holesGroup);
            add(holesGroup);
            remove(*nut);
            sounds.playSound("fail");
        } else if (waitTime.atLeastSeconds(3)) {
            loseGame();
        }
    } else if (nut->isDead() && nutType == NutType::Bomb) {
        if (!isEnded()) {
            phase = Phase::Broken;
            nut->makeHat();
            add(*nut->getHat());
            remove(*nut);
            remove(holesGroup);
            add(holesGroup);
        } else if (waitTime.atLeastSeconds(5)) {
            loseGame();
        }
    } else if (!nut->isDead() && !isEnded() && waitTime.atLeastSeconds(2)) {
        winGame();
    }
}

void PlayState::winGame() {
    if (isEnded()) return;
    Score score = nutType == NutType::Touchy ? Score::fromTouches(nut->touches) : Score::fromHundredths(time.hundredths());
    phase = Phase::Won;
    engine->detachInput();
    outcome = Outcome{true, score};
}

void PlayState::loseGame() {
    engine->detachInput();
    // Only a broken nut is lost; a play already won or lost is reported once.
    if (phase != Phase::Broken) return;
    phase = Phase::Lost;
    outcome = Outcome{false, Score{}};
}

// Counts at most one touch for each press: a finger that meets the nut three times before it is
// lifted adds 1, since newclick is set again only at the release.
void PlayState::countTouch() {
    if (engine->pointer().pressed() && newclick) {
        newclick = false;
        ++nut->touches;
        ++nut->tempTouch;
    }
}

void PlayState::destroy(scene::Engine& host) {
    // Members first, then every piece (each takes its bodies and their joints with it), then the world.
    State::destroy(host);
    holesGroup.clear();
    sideColumns.clear();
    host.camera().stopFollowing();
    // The listener is a member of this object, and freeing bodies can still end contacts, so the
    // world lets go of it before any body is destroyed.
    if (world) world->SetContactListener(nullptr);
    countText.reset();
    scroller = nullptr;
    scrollers.clear();
    pictures.clear();
    end.reset();
    nut.reset();
    freeHoles.clear();
    floors.clear();
    level.reset();
    walls.clear();
    // Walls and ground are freed through the world that made them, so they go before it.
    groundBody.reset();
    context.reset();
    world.reset();
    host.resetInput();
}

} // namespace play
