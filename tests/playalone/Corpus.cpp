/*
 * Builds a fixed list of plays, runs each through play::replayPlay as one line of text, and finds
 * where two such texts part. The level replays feed makeCorpus, which derives cut, nudged and
 * random plays from them, with seeds taken from the play's index so that the input never varies.
 * playCorpusLine samples the physics world while a play runs. firstDifference takes those lines
 * apart again by their spaces and the word digests, so the two functions must change together.
 */
#include "Corpus.h"

#include "play/Game.h"
#include "play/PlayState.h"
#include "play/ReplayRun.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace playalone {
namespace {

// Updates between digests. firstDifference uses the same constant to turn a digest's place in the
// line back into an update number.
constexpr std::int64_t digestEvery = 30;

// SplitMix64: the generated plays come from integer arithmetic alone, the same on every processor.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    // The state only moves on by a constant; the mixing works on the copy z. Unsigned overflow
    // wraps by definition, which keeps the sequence the same everywhere.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, so n must be above zero; below(41) - 20 is a step of -20 to 20.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state;
};

using Phase = platform::PointerEvent::Phase;

void press(play::Replay& replay, std::int64_t update, Phase phase, int x, int y) {
    replay.events.push_back({update, {phase, static_cast<float>(x), static_cast<float>(y)}});
}

// Taps and drags at random places of the stage, some held, some quick.
play::Replay randomPlay(int level, int nut, std::uint64_t seed, bool drags, std::int64_t length) {
    // The order of the draws below is part of the corpus: adding, dropping or swapping one changes
    // every draw after it.
    Random random(seed);
    play::Replay replay;
    replay.level = level;
    replay.nutType = nut;
    replay.seed = static_cast<std::uint32_t>(random.next());
    std::int64_t update = 20 + random.below(60);
    // The length limits only where a press starts. Its release can come up to 60 updates after
    // that.
    while (update < length) {
        int x = random.below(replay.stageWidth), y = random.below(replay.stageHeight);
        press(replay, update, Phase::Down, x, y);
        const int hold = 1 + random.below(drags ? 60 : 20);
        // A drag moves every third update: a hold of 10 gives moves at 1, 4 and 7, then the
        // release at 10.
        for (int k = 1; drags && k < hold; k += 3) {
            x = std::max(0, std::min(replay.stageWidth - 1, x + random.below(41) - 20));
            y = std::max(0, std::min(replay.stageHeight - 1, y + random.below(41) - 20));
            press(replay, update + k, Phase::Move, x, y);
        }
        press(replay, update + hold, Phase::Up, x, y);
        // The extra 1 keeps the next press out of the update of this release, so events stay in
        // rising order.
        update += hold + 1 + random.below(90);
    }
    return replay;
}

// A level replay with every press moved by up to 6 pixels and some a few updates later.
play::Replay nudgedPlay(const play::Replay& original, std::uint64_t seed) {
    Random random(seed);
    play::Replay replay = original;
    // The recorded end and version belong to the unchanged presses, so the altered play drops
    // them.
    replay.end.reset();
    replay.playVersion.clear();
    std::int64_t delay = 0;
    for (auto& event : replay.events) {
        // The delay grows only at a Down, by 0 to 2, and carries over to all later events. A press
        // therefore keeps its length, and the events keep their order.
        if (event.pointer.phase == Phase::Down) delay += random.below(3);
        event.update += delay;
        event.pointer.x += static_cast<float>(random.below(13) - 6);
        event.pointer.y += static_cast<float>(random.below(13) - 6);
    }
    return replay;
}

// The first half of a level replay's presses.
play::Replay cutPlay(const play::Replay& original) {
    play::Replay replay = original;
    replay.end.reset();
    replay.playVersion.clear();
    // Halves the events, not whole presses: 7 events leave 3, so the cut may fall between a Down
    // and its Up.
    replay.events.resize(replay.events.size() / 2);
    return replay;
}

// FNV-1a over every body's position, angle, velocity and spin, in the world's body order.
std::uint32_t worldDigest(b2World& world) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&](float value) {
        std::uint32_t bits;
        // Hashes the bits rather than the value, so even a difference in the last place shows.
        std::memcpy(&bits, &value, sizeof bits);
        // Taking bytes by shifts, lowest first, gives the same hash whatever the processor's byte
        // order.
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    };
    for (b2Body* body = world.GetBodyList(); body; body = body->GetNext()) {
        add(body->GetPosition().x);
        add(body->GetPosition().y);
        add(body->GetAngle());
        add(body->GetLinearVelocity().x);
        add(body->GetLinearVelocity().y);
        add(body->GetAngularVelocity());
    }
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::string levelName(int level, int nut) { return "level" + std::to_string(level) + "-nut" + std::to_string(nut); }

} // namespace

std::optional<std::vector<play::Replay>> loadLevelReplays(const std::string& dir) {
    std::vector<play::Replay> replays;
    for (int level = 1; level <= 3; ++level)
        for (int nut = 1; nut <= 3; ++nut) {
            const std::string path = dir + "/" + levelName(level, nut) + ".replay";
            std::string error;
            auto replay = play::Replay::load(path, error);
            if (!replay) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
                return std::nullopt;
            }
            replays.push_back(std::move(*replay));
        }
    return replays;
}

std::vector<CorpusPlay> makeCorpus(const std::vector<play::Replay>& levelReplays) {
    std::vector<CorpusPlay> plays;
    for (const play::Replay& replay : levelReplays) {
        const std::string name = levelName(replay.level, replay.nutType);
        plays.push_back({name, replay, 30 * 3600});
        plays.push_back({name + "-cut", cutPlay(replay), 30 * 120});
    }
    // Generated plays, every level and nut type in turn: random taps, random drags, nudged replays.
    for (int i = 0; i < 270; ++i) {
        // For example, i = 14 gives level 3, nut 2 and kind 1, a drag play. The 27 combinations
        // repeat every 27 plays, so 270 plays hold each one ten times.
        const int level = 1 + i % 3, nut = 1 + (i / 3) % 3, kind = (i / 9) % 3;
        const std::uint64_t seed = 0x5eed0000ull + static_cast<std::uint64_t>(i);
        // A changed seed keeps the length draw apart from the sequence that randomPlay starts from
        // the plain seed.
        Random random(seed ^ 0xabcdefull);
        const std::int64_t length = 30 * (10 + random.below(50));
        const std::string name = levelName(level, nut) + "-" + std::to_string(i);
        if (kind == 2) {
            for (const play::Replay& replay : levelReplays)
                if (replay.level == level && replay.nutType == nut)
                    plays.push_back({name + "-nudged", nudgedPlay(replay, seed), 30 * 120});
        } else {
            // The 150 updates beyond the length leave room for a last press that is still held.
            plays.push_back({name + (kind == 0 ? "-taps" : "-drags"), randomPlay(level, nut, seed, kind == 1, length),
                             length + 30 * 5});
        }
    }
    return plays;
}

std::string playCorpusLine(const CorpusPlay& corpusPlay) {
    std::string digests;
    const auto outcome = play::replayPlay(corpusPlay.replay, corpusPlay.updateLimit, [&](play::Game& game) {
        play::PlayState* state = game.play();
        // An update without a play or a physics world adds no digest, so a line can hold fewer
        // digests than its neighbours.
        if (!state || game.updateNumber() % digestEvery != 0 || !state->physicsWorld()) return;
        char text[16];
        std::snprintf(text, sizeof text, " %08x", static_cast<unsigned>(worldDigest(*state->physicsWorld())));
        digests += text;
    });
    return corpusPlay.name + " " + outcome.line() + " digests" + digests;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream wanted(expected), got(actual);
    std::string a, b;
    while (true) {
        // Both lines are read before either result is tested, so the two streams stay in step.
        const bool moreA = static_cast<bool>(std::getline(wanted, a));
        const bool moreB = static_cast<bool>(std::getline(got, b));
        if (!moreA && !moreB) return "";
        if (moreA != moreB) return moreA ? "missing play: " + a.substr(0, a.find(' ')) : "extra play: " + b.substr(0, b.find(' '));
        if (a == b) continue;
        const std::string name = a.substr(0, a.find(' '));
        if (name != b.substr(0, b.find(' '))) return "plays out of order: " + name + " / " + b.substr(0, b.find(' '));
        // Compare the digests one by one: the first that differs names the update.
        const auto digestsOf = [](const std::string& line) {
            std::vector<std::string> list;
            // The 8 skips the space and the word digests, leaving only the hex values.
            std::istringstream in(line.substr(line.find(" digests") + 8));
            for (std::string d; in >> d;) list.push_back(d);
            return list;
        };
        const auto da = digestsOf(a), db = digestsOf(b);
        // Digests count from update 30, so a difference at k = 2 is reported as update 90.
        for (std::size_t k = 0; k < std::min(da.size(), db.size()); ++k)
            if (da[k] != db[k])
                return name + ": bodies first differ at update " + std::to_string((k + 1) * digestEvery);
        // Reached when all the shared digests agree, so the outcome or the number of digests
        // differs. The outcome starts after the first space, which means that play names must not
        // contain one.
        const auto outcomeOf = [](const std::string& line) {
            const auto start = line.find(' ') + 1;
            return line.substr(start, line.find(" digests") - start);
        };
        return name + ": outcome " + outcomeOf(b) + ", recorded " + outcomeOf(a) + " (digests agree up to update " +
               std::to_string(std::min(da.size(), db.size()) * digestEvery) + ")";
    }
}

} // namespace playalone
