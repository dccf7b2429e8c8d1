// quillaby-solve: finds a press sequence that takes a level to its goal with one nut type, in the
// headless game, and writes it as a replay.
//
//     quillaby-solve --level L --nut N --seed S --out FILE [--jobs J] [--horizon U] [--max-seconds T]
//                    [--touch-cost PX]
//
// The play is the game's own (the same Game, PlayState, pieces and pointer), so the replay it
// writes plays back to the same outcome in `quillaby --replay FILE --outcome`. The search is
// greedy with look-ahead: at each decision it tries waiting and a set of pushes from the holes
// within reach of the nut, plays each one ahead in a forked copy of the whole play (fork keeps the
// physics world exactly as it is), scores where the nut got to by its distance to the goal through
// the level's free space, and keeps the best. Presses count against the Touchy nut's touches, and
// time against the Bomb nut's countdown.
#include "platform/Runtime.h"
#include "play/Game.h"
#include "play/PlayState.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/SilentSounds.h"
#include "scene/Units.h"
#include "support/TempDir.h"

#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using scene::Vec2;
constexpr double pi = std::numbers::pi;
constexpr double unreachable = 1e7;

class Outcome final : public play::GameHost {
public:
    void levelComplete(play::Score s) override { score = s; }
    void gameOver() override { lost = true; }
    std::optional<play::Score> score;
    bool lost = false;
};

// Distance from every point of the level to the goal through the space the nut's centre can take,
// on a grid of 10 px, ignoring the moving obstacles.
class Field {
public:
    static constexpr double cell = 10;
    static constexpr double top = -150;

    Field(b2World& world, double clearance) : cols(int(1380 / cell)), rows(int((2800 - top) / cell)) {
        std::vector<const b2Fixture*> statics;
        for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
            if (b->GetType() != b2_staticBody) continue;
            for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) statics.push_back(f);
        }
        std::vector<char> blocked(std::size_t(cols * rows), 0);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                Vec2 p = centre(c, r);
                for (const b2Fixture* f : statics) {
                    if (distanceTo(*f, p) < clearance) {
                        blocked[index(c, r)] = 1;
                        break;
                    }
                }
            }
        }
        dist.assign(std::size_t(cols * rows), unreachable);
        std::deque<std::pair<int, int>> queue;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                Vec2 p = centre(c, r);
                if (!blocked[index(c, r)] && p.x > 110 && p.x < 240 && p.y > 2560 && p.y < 2690) {
                    dist[index(c, r)] = 0;
                    queue.emplace_back(c, r);
                }
            }
        }
        // Dijkstra-like relaxation over 8 neighbours (a queue suffices for a few passes).
        const int dc[] = {1, -1, 0, 0, 1, 1, -1, -1}, dr[] = {0, 0, 1, -1, 1, -1, 1, -1};
        while (!queue.empty()) {
            auto [c, r] = queue.front();
            queue.pop_front();
            for (int k = 0; k < 8; ++k) {
                int nc = c + dc[k], nr = r + dr[k];
                if (nc < 0 || nr < 0 || nc >= cols || nr >= rows || blocked[index(nc, nr)]) continue;
                double step = k < 4 ? cell : cell * std::numbers::sqrt2;
                double d = dist[index(c, r)] + step;
                if (d < dist[index(nc, nr)] - 1e-9) {
                    dist[index(nc, nr)] = d;
                    queue.emplace_back(nc, nr);
                }
            }
        }
    }

    // Bilinear over the nearest reachable cells; far from any reachable cell: unreachable.
    double at(Vec2 p) const {
        int c = std::clamp(int(p.x / cell), 0, cols - 1), r = std::clamp(int((p.y - top) / cell), 0, rows - 1);
        double best = unreachable;
        for (int radius = 0; radius <= 4 && best >= unreachable; ++radius) {
            for (int rr = r - radius; rr <= r + radius; ++rr) {
                for (int cc = c - radius; cc <= c + radius; ++cc) {
                    if (cc < 0 || rr < 0 || cc >= cols || rr >= rows) continue;
                    double d = dist[index(cc, rr)];
                    if (d < unreachable) best = std::min(best, d + (centre(cc, rr) - p).length());
                }
            }
        }
        return best;
    }

private:
    Vec2 centre(int c, int r) const { return {(c + 0.5) * cell, top + (r + 0.5) * cell}; }
    std::size_t index(int c, int r) const { return std::size_t(r * cols + c); }

    static double distanceTo(const b2Fixture& fixture, Vec2 p) {
        b2DistanceInput input;
        input.proxyA.Set(fixture.GetShape(), 0);
        b2Vec2 point = scene::toMetres(p);
        input.proxyB.Set(&point, 1, 0);
        input.transformA = fixture.GetBody()->GetTransform();
        input.transformB.SetIdentity();
        input.useRadii = true;
        b2SimplexCache cache;
        cache.count = 0;
        b2DistanceOutput output;
        b2Distance(&output, &cache, &input);
        return scene::toPixels(output.distance);
    }

    int cols, rows;
    std::vector<double> dist;
};

// One move of the player: wait, or press near a hole and drag the pointer through world points.
struct Action {
    int wait = 0;                             // updates without input (a plain wait)
    Vec2 press;                               // world px, within reach of a hole
    std::vector<Vec2> drag;                   // one pointer position per update, world px
    int hold = 3;                             // updates held still at the end
    bool isPress() const { return !drag.empty(); }
    int length() const { return isPress() ? 1 + int(drag.size()) + hold + 1 : wait; }
};

class Play {
public:
    Play(platform::Services& services, int level, int nutType)
        : game(play::GameSetup{.clock = services.clock,
                               .graphics = services.graphics,
                               .sounds = sounds,
                               .host = &outcome,
                               .dpi = services.display.dpi,
                               .stageWidth = 960,
                               .stageHeight = 640,
                               .level = level,
                               .nutType = play::NutType(nutType),
                               .seed = services.seed}) {
        game.engine().createState();
        game.engine().recorder = [this](std::int64_t update, const platform::PointerEvent& event) {
            events.push_back({update, event});
        };
    }

    play::PlayState& state() { return *game.play(); }
    bool over() const { return outcome.score || outcome.lost; }
    std::int64_t updates() { return game.updateNumber(); }
    Vec2 nutCentre() { return state().getNut()->centre(); }
    double nutSpeed() {
        Vec2 v = state().getNut()->getVelocity();
        return v.length();
    }

    void step() {
        if (over()) return;
        game.engine().runUpdate();
        if (auto result = state().takeOutcome()) {
            if (result->won) {
                outcome.score = result->score;
            } else {
                outcome.lost = true;
            }
        }
    }

    void pointer(platform::PointerEvent::Phase phase, Vec2 world) {
        const scene::Camera& camera = game.engine().camera();
        double scale = game.engine().viewScale();
        float sx = float(std::clamp(std::round((world.x - camera.scroll.x) * scale), 1.0, 958.0));
        float sy = float(std::clamp(std::round((world.y - camera.scroll.y) * scale), 1.0, 638.0));
        game.engine().onPointer({phase, sx, sy});
    }

    // Runs the action; `watch` sees the play after every update.
    template <class Watch>
    void run(const Action& action, Watch&& watch) {
        using Phase = platform::PointerEvent::Phase;
        if (!action.isPress()) {
            for (int i = 0; i < action.wait && !over(); ++i) {
                step();
                watch();
            }
            return;
        }
        pointer(Phase::Down, action.press);
        step();
        watch();
        for (const Vec2& at : action.drag) {
            if (over()) return;
            pointer(Phase::Move, at);
            step();
            watch();
        }
        for (int i = 0; i < action.hold && !over(); ++i) {
            step();
            watch();
        }
        if (over()) return;
        pointer(Phase::Up, action.drag.back());
        step();
        watch();
    }

    bool onScreen(Vec2 world) {
        const scene::Camera& camera = game.engine().camera();
        Vec2 s = world - camera.scroll;
        return s.x > 20 && s.y > 20 && s.x < camera.width - 20 && s.y < camera.height - 20;
    }

    play::SilentSounds sounds;
    Outcome outcome;
    play::Game game;
    std::vector<play::Replay::Event> events;
};

struct Settings {
    int level = 1, nut = 1;
    std::uint32_t seed = 1;
    std::string out;
    int jobs = 8;
    int horizon = 90;                         // updates played ahead after an action
    double maxSeconds = 900;
    double touchCost = 70;                    // px of progress a Touchy touch must be worth
};

struct Scorer {
    const Field& field;
    play::NutType nutType;
    int breakAmount;
    int horizon;
    double touchCost;

    // Lower is better: the best distance to the goal reached over the action and the updates
    // after it, plus what it cost in time and, for the Touchy nut, in touches.
    double afterwards(Play& play, const Action& action, std::int64_t startUpdate, int startTouches) const {
        double best = unreachable;
        auto look = [&] {
            std::int64_t t = play.updates() - startUpdate;
            if (play.outcome.score || (play.state().isFinished() && !play.state().getNut()->isDead())) {
                best = std::min(best, -1e6 + double(t));
                return;
            }
            best = std::min(best, field.at(play.nutCentre()) + 0.6 * double(t));
        };
        play.run(action, look);
        Action rest;
        rest.wait = horizon;
        play.run(rest, look);
        const play::Nut& nut = *play.state().getNut();
        if (play.outcome.lost || nut.isDead()) return 1e9;
        if (nutType == play::NutType::Touchy && nut.touches >= breakAmount - 1) return 1e9;
        if (nutType == play::NutType::Bomb && nut.getTimer() > 57 && !play.state().isFinished()) return 1e9;
        double cost = best + (action.isPress() ? 8 : 0);
        if (nutType == play::NutType::Touchy) cost += touchCost * (nut.touches - startTouches);
        return cost;
    }
};

void addDrag(Action& action, Vec2 from, Vec2 to, double speed) {
    Vec2 at = from;
    while ((to - at).length() > speed) {
        Vec2 dir = to - at;
        at = at + dir * (speed / dir.length());
        action.drag.push_back({std::round(at.x), std::round(at.y)});
    }
    action.drag.push_back({std::round(to.x), std::round(to.y)});
}

// Waiting, and for each hole within reach of the nut: strokes that come at the nut from behind in
// eight directions, slow and fast, short and held.
std::vector<Action> candidates(Play& play) {
    std::vector<Action> out;
    Action wait;
    wait.wait = 12;
    out.push_back(wait);
    const Vec2 nut = play.nutCentre();
    for (scene::DisplayObject* member : play.state().getHolesGroup().members()) {
        auto& hole = static_cast<play::Hole&>(*member);
        const Vec2 h{hole.x, hole.y};
        if ((h - nut).length() > 180 || !play.onScreen(h)) continue;
        auto inReach = [&](Vec2 p) {
            Vec2 d = p - h;
            double len = d.length();
            return len > 95 ? h + d * (95 / len) : p;
        };
        for (int k = 0; k < 8; ++k) {
            const double a = k * pi / 4;
            const Vec2 d{std::cos(a), std::sin(a)};
            const Vec2 behind = inReach(nut - d * 80);
            Vec2 toward = behind - h;
            double len = toward.length();
            const Vec2 press = len > 30 ? h + toward * (30 / len) : behind;
            for (double speed : {6.0, 14.0}) {
                for (int hold : {2, 25}) {
                    Action push;
                    push.press = press;
                    push.hold = hold;
                    addDrag(push, press, behind, speed);
                    addDrag(push, behind, inReach(behind + d * 160), speed);
                    out.push_back(push);
                }
            }
        }
    }
    return out;
}

// Scores every candidate in a forked copy of the play, `jobs` at a time. With `deeper`, each
// candidate is followed by the best of the candidates of the play it leads to.
std::vector<double> evaluate(Play& play, const std::vector<Action>& actions, const Scorer& scorer, int jobs,
                             bool deeper) {
    std::vector<double> scores(actions.size(), 1e9);
    struct Child {
        pid_t pid;
        int fd;
        std::size_t index;
    };
    std::vector<Child> running;
    auto collect = [&](Child child) {
        double value = 1e9;
        if (read(child.fd, &value, sizeof value) == sizeof value) scores[child.index] = value;
        close(child.fd);
        int status = 0;
        waitpid(child.pid, &status, 0);
    };
    const std::int64_t start = play.updates();
    const int touches = play.state().getNut()->touches;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (int(running.size()) >= jobs) {
            collect(running.front());
            running.erase(running.begin());
        }
        int fds[2];
        if (pipe(fds) != 0) break;
        std::cout.flush();
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            double value = 1e9;
            if (!deeper) {
                value = scorer.afterwards(play, actions[i], start, touches);
            } else {
                const Action& first = actions[i];
                play.run(first, [] {});
                double firstCost = (first.isPress() ? 8 : 0);
                if (play.over() || play.state().isFinished()) {
                    Action none;
                    value = scorer.afterwards(play, none, start, touches) + firstCost;
                } else {
                    std::vector<Action> next = candidates(play);
                    std::vector<double> nextScores = evaluate(play, next, scorer, 1, false);
                    value = *std::min_element(nextScores.begin(), nextScores.end()) + firstCost;
                }
            }
            ssize_t written = write(fds[1], &value, sizeof value);
            _exit(written == sizeof value ? 0 : 1);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        running.push_back({pid, fds[0], i});
    }
    for (const Child& child : running) collect(child);
    return scores;
}

int usage(const char* why) {
    std::cerr << "quillaby-solve: " << why
              << "\nusage: quillaby-solve --level L --nut N --seed S --out FILE [--jobs J] [--horizon U] "
                 "[--max-seconds T] [--touch-cost PX]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (i + 1 >= argc) return usage("missing value");
        std::string value = argv[++i];
        try {
            if (key == "--level") settings.level = std::stoi(value);
            else if (key == "--nut") settings.nut = std::stoi(value);
            else if (key == "--seed") settings.seed = std::uint32_t(std::stoul(value));
            else if (key == "--out") settings.out = value;
            else if (key == "--jobs") settings.jobs = std::max(1, std::stoi(value));
            else if (key == "--horizon") settings.horizon = std::max(10, std::stoi(value));
            else if (key == "--max-seconds") settings.maxSeconds = std::stod(value);
            else if (key == "--touch-cost") settings.touchCost = std::stod(value);
            else return usage(("unknown option " + key).c_str());
        } catch (const std::exception&) {
            return usage(("bad value for " + key).c_str());
        }
    }
    if (settings.level < 1 || settings.level > 3 || settings.nut < 1 || settings.nut > 3 || settings.out.empty()) {
        return usage("level and nut must be 1 to 3, and --out is needed");
    }

    std::optional<testsupport::TempDir> dataDir;
    try {
        dataDir.emplace();
    } catch (const std::exception& error) {
        return usage(error.what());
    }
    auto config = platform::headlessConfig(QUILLABY_ASSET_DIR, dataDir->path(), 160, {960, 640});
    config.seed = settings.seed;
    int status = 1;
    {
        platform::Runtime runtime(std::move(config));
        Play play(runtime.services(), settings.level, settings.nut);
        Field field(*play.state().physicsWorld(), 40);
        Scorer scorer{field, play::NutType(settings.nut), play.state().getLevel()->breakAmount, settings.horizon,
                      settings.touchCost};
        const auto began = std::chrono::steady_clock::now();
        int decisions = 0;
        while (!play.over() && play.updates() < 6000) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (seconds > settings.maxSeconds) break;
            const double here = field.at(play.nutCentre());
            std::vector<Action> options = candidates(play);
            if (options.size() == 1 || play.state().isFinished()) {
                play.run(options[0], [] {});          // nothing within reach: wait
                continue;
            }
            std::vector<double> scores = evaluate(play, options, scorer, settings.jobs, false);
            double bestScore = *std::min_element(scores.begin(), scores.end());
            bool deeper = false;
            if (bestScore > here - 15 && bestScore > -1e5) {
                // No single move gets anywhere: look two moves ahead.
                scores = evaluate(play, options, scorer, settings.jobs, true);
                deeper = true;
            }
            std::size_t best = std::size_t(std::min_element(scores.begin(), scores.end()) - scores.begin());
            ++decisions;
            std::fprintf(stderr, "update %5lld  nut (%4.0f, %4.0f)  to goal %6.0f  %s  score %.0f  (%zu options%s)  "
                         "touches %d\n",
                         static_cast<long long>(play.updates()), play.nutCentre().x, play.nutCentre().y, here,
                         options[best].isPress() ? "press" : "wait ", scores[best], options.size(),
                         deeper ? ", two ahead" : "", play.state().getNut()->touches);
            play.run(options[best], [] {});
        }
        if (play.outcome.score) {
            play::Replay replay;
            replay.level = settings.level;
            replay.nutType = settings.nut;
            replay.seed = settings.seed;
            replay.events = play.events;
            replay.playVersion = play::playVersion();
            replay.end = play.updates();
            if (replay.save(settings.out)) {
                std::cout << "won with score " << play.outcome.score->toText() << " in " << play.updates()
                          << " updates, " << decisions << " decisions, " << play.state().getNut()->touches
                          << " touches\n";
                status = 0;
            } else {
                std::cerr << "quillaby-solve: cannot write " << settings.out << "\n";
            }
        } else {
            std::cerr << "quillaby-solve: no way to the goal found (" << (play.outcome.lost ? "lost" : "stuck")
                      << " after " << play.updates() << " updates)\n";
        }
    }
    return status;
}
