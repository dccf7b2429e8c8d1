#include "play/Hint.h"

#include "platform/Clock.h"
#include "platform/Contract.h"
#include "play/BlindGraphics.h"
#include "play/Game.h"
#include "play/levels/ALevel.h"
#include "play/pieces/Finger.h"
#include "play/pieces/Hole.h"
#include "play/pieces/Nut.h"
#include "play/PlayState.h"
#include "play/ReplayRun.h"
#include "play/SilentSounds.h"
#include "scene/Units.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace play {
namespace {

using scene::Vec2;
constexpr double pi = std::numbers::pi;
// A move that gets the nut this far on is taken at once; the search does not look for a better one.
constexpr double goodGain = 200;
constexpr double arrived = 1e6;
constexpr double failed = -1e9;

double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

Vec2 rounded(Vec2 p) { return {std::round(p.x), std::round(p.y)}; }

// The pointer's way from `from` to `to`, one point an update, `speed` px apart.
void addStroke(std::vector<Vec2>& path, Vec2 from, Vec2 to, double speed) {
    Vec2 at = from;
    while ((to - at).length() > speed) {
        const Vec2 d = to - at;
        at = at + d * (speed / d.length());
        path.push_back(rounded(at));
    }
    path.push_back(rounded(to));
}

struct BodyState {
    b2BodyType type;
    b2Vec2 position;
    float angle;
    b2Vec2 velocity;
    float spin;
    bool awake;
};

std::vector<BodyState> bodiesOf(b2World& world) {
    std::vector<BodyState> out;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        out.push_back({b->GetType(), b->GetPosition(), b->GetAngle(), b->GetLinearVelocity(), b->GetAngularVelocity(),
                       b->IsAwake()});
    }
    return out;
}

bool anyHoleOpen(PlayState& state) {
    for (scene::DisplayObject* member : state.getHolesGroup().members()) {
        const auto* hole = dynamic_cast<const Hole*>(member);
        if (hole && !hole->isClosed()) return true;
    }
    return false;
}

} // namespace

namespace {

struct Along {
    double progress = 0;
    double offset = 0;
};

// Whether a static body of the world stands between two points.
class Blocked final : public b2RayCastCallback {
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2&, const b2Vec2&, float) override {
        if (fixture->GetBody()->GetType() != b2_staticBody) return -1;   // looks through it
        hit = true;
        return 0;
    }
    bool hit = false;
};

bool inSight(const b2World& world, Vec2 from, Vec2 to) {
    if ((to - from).length() < 1) return true;
    Blocked blocked;
    world.RayCast(&blocked, scene::toMetres(from), scene::toMetres(to));
    return !blocked.hit;
}

Along along(const Route& route, Vec2 at, const b2World* world) {
    const std::vector<Vec2>& points = route.getPoints();
    if (points.size() < 2) return {0, points.empty() ? 0 : (points.front() - at).length()};
    struct Foot {
        double distance, progress;
        Vec2 point;
    };
    std::vector<Foot> feet;
    double walked = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec2 a = points[i], b = points[i + 1];
        const Vec2 d = b - a;
        const double length = d.length();
        const double t = length > 0 ? std::clamp(dot(at - a, d) / (length * length), 0.0, 1.0) : 0;
        feet.push_back({(a + d * t - at).length(), walked + t * length, a + d * t});
        walked += length;
    }
    // The nearest point of the route in sight: a ledge between the nut and a nearer part of the
    // way (one it gets to later, or went along before) hides that part.
    std::stable_sort(feet.begin(), feet.end(), [](const Foot& x, const Foot& y) { return x.distance < y.distance; });
    for (const Foot& foot : feet) {
        if (!world || inSight(*world, at, foot.point)) return {foot.progress, foot.distance};
    }
    return {feet.front().progress, feet.front().distance};
}

} // namespace

double routeStanding(const Route& route, Vec2 at, const b2World* world) {
    const Along a = along(route, at, world);
    return a.progress - 0.8 * a.offset;
}

Vec2 HintMove::fingerAt(int age) const {
    if (age <= 0 || path.empty()) return press;
    return path[std::size_t(std::min<int>(age, int(path.size())) - 1)];
}

void ProgressWatch::update(PlayState& state, std::int64_t update) {
    const ALevel* level = state.getLevel();
    const Nut* nut = state.getNut();
    if (!level || !nut || state.isFinished()) {
        started = false;
        still = 0;
        return;
    }
    const double at = routeStanding(level->getRoute(), nut->centre(), state.physicsWorld());
    // A first look, a play begun again, or the nut got on: counted afresh from here.
    if (!started || update < bestAt || at >= best + minGain) {
        started = true;
        best = at;
        bestAt = update;
        still = 0;
        return;
    }
    still = update - bestAt;
}

// What the search needs of the play, read once at its start.
struct HintSearch::Snapshot {
    Replay setup;                             // level, nut type, seed, stage and density; no events
    std::vector<BodyState> bodies;
    int touches = 0, tempTouch = 0;
    int breakAmount = 0;
    NutType nutType = NutType::Normal;
    Vec2 scroll;
    Route route;
    Vec2 nut;
    double standing = 0;
    std::vector<Vec2> holes;                  // the holes whose finger reaches the nut
    Vec2 way;                                 // the route's direction from the nut
};

// The second play the moves are tried on.
struct HintSearch::Copy {
    explicit Copy(const Replay& setup)
        : graphics(setup.stageWidth, setup.stageHeight), game(replaySetup(setup, clock, graphics, sounds, nullptr)) {
        game.engine().createState();
    }

    PlayState& state() { return *game.play(); }

    // Sets the copy to the snapshot; false when its bodies do not match the play's one for one.
    bool takeUp(const Snapshot& from, b2Vec2 nudge = {0, 0}) {
        PlayState& copied = state();
        if (copied.isFinished() || !copied.physicsWorld()) return false;
        b2World& world = *copied.physicsWorld();
        if (world.GetBodyCount() != int(from.bodies.size())) return false;
        std::size_t i = 0;
        for (b2Body* b = world.GetBodyList(); b; b = b->GetNext(), ++i) {
            if (b->GetType() != from.bodies[i].type) return false;
        }
        i = 0;
        for (b2Body* b = world.GetBodyList(); b; b = b->GetNext(), ++i) {
            const BodyState& s = from.bodies[i];
            b->SetTransform(s.position, s.angle);
            b->SetAwake(true);
            b->SetLinearVelocity(s.velocity);
            b->SetAngularVelocity(s.spin);
            if (!s.awake) b->SetAwake(false);
        }
        Nut& nut = *copied.getNut();
        if (nudge.x != 0 || nudge.y != 0) nut.body()->SetTransform(nut.body()->GetPosition() + nudge, nut.body()->GetAngle());
        nut.touches = from.touches;
        nut.tempTouch = from.tempTouch;
        scene::Camera& camera = game.engine().camera();
        camera.stopFollowing();
        camera.scroll = from.scroll;
        game.engine().resetInput();
        return true;
    }

    void pointer(platform::PointerEvent::Phase phase, Vec2 world) {
        scene::Engine& engine = game.engine();
        const Vec2 stage = (world - engine.camera().scroll) * engine.camera().zoom * engine.viewScale();
        engine.onPointer({phase, float(stage.x), float(stage.y)});
    }

    platform::ManualClock clock;              // unread: the copy's updates are run one by one
    BlindGraphics graphics;
    SilentSounds sounds;
    Game game;
};

HintSearch::HintSearch(Game& game)
    : start(std::make_unique<Snapshot>()), random(std::uint32_t(game.updateNumber()) * 2654435761u + 1),
      startUpdate(game.updateNumber()) {
    PlayState* real = game.play();
    if (!real || !real->physicsWorld() || real->isFinished() || !real->getNut() || !real->getLevel() ||
        anyHoleOpen(*real) || game.engine().pointer().pressed()) {
        state = Status::Unavailable;
        return;
    }
    Snapshot& s = *start;
    const Replay recorded = game.replay();
    s.setup.level = recorded.level;
    s.setup.nutType = recorded.nutType;
    s.setup.seed = recorded.seed;
    s.setup.stageWidth = recorded.stageWidth;
    s.setup.stageHeight = recorded.stageHeight;
    s.setup.dpi = recorded.dpi;
    s.setup.playVersion = recorded.playVersion;
    s.bodies = bodiesOf(*real->physicsWorld());
    const Nut& nut = *real->getNut();
    s.touches = nut.touches;
    s.tempTouch = nut.tempTouch;
    s.breakAmount = real->getLevel()->breakAmount;
    s.nutType = real->getNutType();
    const scene::Camera& camera = game.engine().camera();
    s.scroll = camera.scroll;
    s.route = real->getLevel()->getRoute();
    s.nut = nut.centre();
    s.standing = routeStanding(s.route, s.nut, real->physicsWorld());

    // The holes the player can press now (closed, on the screen) whose finger reaches the nut.
    const double margin = 20;
    const double reach = Finger::outerrad + Finger::size + Nut::radius + 15;
    std::vector<Vec2> holes;
    for (scene::DisplayObject* member : real->getHolesGroup().members()) {
        const auto* hole = dynamic_cast<const Hole*>(member);
        if (!hole) continue;
        const Vec2 h{hole->x, hole->y};
        const Vec2 onScreen = h - camera.scroll;
        if (onScreen.x < margin || onScreen.y < margin || onScreen.x > camera.width / camera.zoom - margin ||
            onScreen.y > camera.height / camera.zoom - margin) {
            continue;
        }
        if ((h - s.nut).length() <= reach) holes.push_back(h);
    }

    // Candidates, the likeliest first: the finger comes to the nut's side from the hole (on any
    // side it can reach) and pushes it, through its centre or across it, the way of the route
    // first; some push on and then turn along the route, as a lift and flick does.
    Vec2 way = s.route.direction(s.nut);
    if (way == Vec2{}) way = {1, 0};
    s.holes = holes;
    s.way = way;
    struct Ranked {
        double rank;
        Candidate candidate;
    };
    std::vector<Ranked> ranked;
    auto planned = [](HintMove move) {
        Candidate c;
        c.move = std::move(move);
        return c;
    };
    constexpr double touching = Nut::radius + Finger::size + 5;
    for (const Vec2 h : holes) {
        auto inReach = [&](Vec2 p) {
            const Vec2 d = p - h;
            const double length = d.length();
            return length > 97 ? h + d * (97 / length) : p;
        };
        // Steered pushes: the finger comes behind the nut and keeps behind it as it goes, a little
        // into it, until its reach ends; the way is made as the copy plays it.
        for (int k = 0; k < 16; ++k) {
            const double a = k * pi / 8;
            const Vec2 steer{std::cos(a), std::sin(a)};
            const Vec2 approach = inReach(s.nut - steer * (touching + 10));
            if ((approach - s.nut).length() < touching - 10) continue;
            const Vec2 fromHole = approach - h;
            const Vec2 press =
                rounded(fromHole.length() > 25 ? h + fromHole * (25 / fromHole.length()) : h);
            Candidate c;
            c.move.hole = h;
            c.move.press = press;
            c.move.hold = 4;
            // Round the nut, on the press's side, where the straight way in runs through it.
            const Vec2 in = approach - press;
            const double inLength = in.length();
            const double t = inLength > 0 ? std::clamp(dot(s.nut - press, in) / (inLength * inLength), 0.0, 1.0) : 0;
            if ((press + in * t - s.nut).length() < touching) {
                Vec2 side{-steer.y, steer.x};
                if (dot(press - s.nut, side) < 0) side = side * -1;
                const Vec2 round = inReach(s.nut + side * (touching + 10));
                addStroke(c.move.path, press, rounded(round), 8);
                addStroke(c.move.path, rounded(round), rounded(approach), 8);
            } else {
                addStroke(c.move.path, press, rounded(approach), 8);
            }
            c.steer = steer;
            c.steerUpdates = 40;
            const double off = std::acos(std::clamp(dot(steer, way), -1.0, 1.0));
            ranked.push_back({off, std::move(c)});
        }
        for (int side = 0; side < 16; ++side) {
            const double a = side * pi / 8;
            const Vec2 outward{std::cos(a), std::sin(a)};
            const Vec2 approach = s.nut + outward * touching;
            const Vec2 fromHole = approach - h;
            if (fromHole.length() > 97) continue;
            const Vec2 press =
                rounded(fromHole.length() > 25 ? h + fromHole * (25 / fromHole.length()) : h);
            // The way in must not run through the nut.
            const Vec2 in = approach - press;
            const double inLength = in.length();
            const double t = inLength > 0 ? std::clamp(dot(s.nut - press, in) / (inLength * inLength), 0.0, 1.0) : 0;
            if ((press + in * t - s.nut).length() < touching - 8) continue;
            for (int turnStep : {0, 1, -1, 2, -2}) {
                const double turn = turnStep * pi * 35 / 180;
                const Vec2 d{-outward.x * std::cos(turn) + outward.y * std::sin(turn),
                             -outward.y * std::cos(turn) - outward.x * std::sin(turn)};
                const double off = std::acos(std::clamp(dot(d, way), -1.0, 1.0));
                for (double speed : {6.0, 4.0}) {
                    HintMove move;
                    move.hole = h;
                    move.press = press;
                    move.hold = 4;
                    addStroke(move.path, press, rounded(approach), 8);
                    Vec2 at = rounded(approach);
                    for (int i = 0; i < int(150 / speed); ++i) {
                        const Vec2 step = rounded(inReach(approach + d * (speed * (i + 1))));
                        if (step != at) move.path.push_back(step);
                        at = step;
                    }
                    ranked.push_back({0.5 + off + (speed < 5 ? 0.4 : 0) + 0.1 * std::abs(turnStep), planned(std::move(move))});
                }
                if (turnStep != 0) continue;
                HintMove flick;
                flick.hole = h;
                flick.press = press;
                flick.hold = 3;
                addStroke(flick.path, press, rounded(approach), 8);
                const Vec2 lifted = inReach(approach + d * 70);
                addStroke(flick.path, rounded(approach), rounded(lifted), 5);
                Vec2 at = rounded(lifted);
                for (int i = 0; i < 20; ++i) {
                    const Vec2 step = rounded(inReach(lifted + way * (7.0 * (i + 1))));
                    if (step != at) flick.path.push_back(step);
                    at = step;
                }
                ranked.push_back({0.5 * off + 1.1, planned(std::move(flick))});
            }
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    for (Ranked& r : ranked) candidates.push_back(std::move(r.candidate));
    if (candidates.empty()) state = holes.empty() ? Status::OutOfReach : Status::NoMove;
}

const HintMove& HintSearch::move() const {
    QUILLABY_EXPECT(state == Status::Found, "a search has a move to show only once it has found one");
    return best;
}

HintSearch::Status HintSearch::stop() {
    if (state == Status::Searching) state = bestGain >= ProgressWatch::minGain ? Status::Found : Status::NoMove;
    return state;
}

// Past the likely candidates: steered pushes, and strokes of one to three legs, in any directions, from any side of the nut the
// finger reaches, drawn from a generator seeded with the play's update, so a search is repeatable.
bool HintSearch::addRandomCandidate() {
    const Snapshot& s = *start;
    if (s.holes.empty()) return false;
    constexpr double touching = Nut::radius + Finger::size + 5;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const Vec2 h = s.holes[std::size_t(random.below(int(s.holes.size())))];
        const double a = random.uniform() * 2 * pi;
        const Vec2 approach = s.nut + Vec2{std::cos(a), std::sin(a)} * (touching + random.uniform() * 10);
        const Vec2 fromHole = approach - h;
        if (fromHole.length() > 97) continue;
        auto inReach = [&](Vec2 p) {
            const Vec2 d = p - h;
            const double length = d.length();
            return length > 97 ? h + d * (97 / length) : p;
        };
        Candidate c;
        HintMove& move = c.move;
        move.hole = h;
        move.press = rounded(fromHole.length() > 25 ? h + fromHole * (25 / fromHole.length()) : h);
        move.hold = 2 + random.below(10);
        addStroke(move.path, move.press, rounded(approach), 8);
        if (random.below(3) == 0) {
            // Steered from this side: through the nut's centre or across it, then maybe turning.
            const double across = (random.uniform() - 0.5) * pi * 0.9;
            const double turn = random.uniform() * 2 * pi;
            c.steer = {-std::cos(a + across), -std::sin(a + across)};
            c.then = {std::cos(turn), std::sin(turn)};
            c.steerUpdates = 15 + random.below(35);
            c.turnAfter = random.below(2) == 0 ? c.steerUpdates : 5 + random.below(c.steerUpdates - 5);
            c.depth = 4 + random.uniform() * 16;
            candidates.push_back(std::move(c));
            return true;
        }
        Vec2 at = approach;
        const int legs = 1 + random.below(3);
        for (int leg = 0; leg < legs; ++leg) {
            const double turn = random.uniform() * 2 * pi;
            const Vec2 d{std::cos(turn), std::sin(turn)};
            const double length = 30 + random.uniform() * 110;
            const double speed = 2 + random.uniform() * 7;
            const Vec2 to = inReach(at + d * length);
            addStroke(move.path, rounded(at), rounded(to), speed);
            at = to;
        }
        candidates.push_back(std::move(c));
        return true;
    }
    return false;
}

HintSearch::~HintSearch() = default;

void HintSearch::prepareCopy() {
    // A check of a move runs it again with the nut a little aside: the copy is close to the play,
    // not exact, so a move that works only to the pixel would not work on the play.
    const b2Vec2 nudge = candidates[next].checks ? scene::toMetres(Vec2{1.5, -1.5}) : b2Vec2(0, 0);
    if (!copy || !copy->takeUp(*start, nudge)) {
        copy = std::make_unique<Copy>(start->setup);
        if (!copy->takeUp(*start, nudge)) {
            state = Status::Unavailable;
            return;
        }
    }
    age = 0;
    restingFor = 0;
}

HintSearch::Status HintSearch::advance(int updates, const std::function<bool()>& outOfTime) {
    using Phase = platform::PointerEvent::Phase;
    for (int n = 0; n < updates && state == Status::Searching; ++n) {
        if (next >= candidates.size() && spent < maxUpdates) addRandomCandidate();
        if (next >= candidates.size() || spent >= maxUpdates) {
            state = bestGain >= ProgressWatch::minGain ? Status::Found : Status::NoMove;
            break;
        }
        if (age < 0) {
            prepareCopy();
            if (state != Status::Searching) break;
        }
        Candidate& c = candidates[next];
        HintMove& move = c.move;
        if (age == 0) c.planned = int(move.path.size());
        const int pressed = c.planned + c.steerUpdates;   // updates the pointer moves
        const int release = pressed + move.hold + 1;
        if (age == 0) {
            copy->pointer(Phase::Down, move.press);
        } else if (age <= c.planned) {
            copy->pointer(Phase::Move, move.path[std::size_t(age - 1)]);
        } else if (age <= pressed) {
            // Behind the nut as it stands, a little into it, within reach, at most 9 px an update on.
            const Vec2 at = move.path.empty() ? move.press : move.path.back();
            const Vec2 steer = age - c.planned <= c.turnAfter ? c.steer : c.then;
            Vec2 to = copy->state().getNut()->centre() - steer * (Nut::radius + Finger::size - c.depth);
            const Vec2 fromHole = to - move.hole;
            if (fromHole.length() > 97) to = move.hole + fromHole * (97 / fromHole.length());
            const Vec2 step = to - at;
            const Vec2 next = step.length() > 9 ? at + step * (9 / step.length()) : to;
            move.path.push_back(rounded(next));
            copy->pointer(Phase::Move, move.path.back());
        } else if (age == release) {
            copy->pointer(Phase::Up, move.path.empty() ? move.press : move.path.back());
        }
        copy->game.engine().runUpdate();
        ++spent;
        ++age;
        PlayState& played = copy->state();
        const std::optional<PlayState::Outcome> outcome = played.takeOutcome();
        const bool over = outcome || played.isFinished();
        // After the release the copy plays on until the nut has come to rest, or for settleUpdates.
        const int after = age - (release + 1);
        restingFor = after > 0 && played.getNut()->getVelocity().length() < 0.5 ? restingFor + 1 : 0;
        if (over || after >= settleUpdates || restingFor >= 10) finishCandidate();
        if (outOfTime && outOfTime()) break;
    }
    return state;
}

void HintSearch::finishCandidate() {
    PlayState& played = copy->state();
    const Nut& nut = *played.getNut();
    double gain;
    if (nut.isDead()) {
        gain = failed;
    } else if (played.isFinished()) {
        gain = arrived;
    } else if (start->nutType == NutType::Touchy && nut.touches >= start->breakAmount - 1) {
        gain = failed;
    } else {
        gain = routeStanding(start->route, nut.centre(), played.physicsWorld()) - start->standing;
    }
    ++tried;
    Candidate& c = candidates[next];
    if (c.checks) gain = std::min(gain, c.claimed);
    if (!c.checks && gain > bestGain && gain >= ProgressWatch::minGain) {
        // Worth taking: check it first, its pointer's way as it went, before any other.
        Candidate check;
        check.move = c.move;
        check.checks = true;
        check.claimed = gain;
        candidates.insert(candidates.begin() + std::ptrdiff_t(next + 1), std::move(check));
    } else if (gain > bestGain) {
        bestGain = gain;
        best = c.move;
    }
    ++next;
    age = -1;
    if (bestGain >= goodGain) state = Status::Found;
}

} // namespace play
