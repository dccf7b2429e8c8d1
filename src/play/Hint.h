// Hint: one move of the player that frees the nut and takes it on along the level's route, found
// by trying moves on a copy of the play. The copy is a second Game made with the play's own
// level, nut type, seed, stage and density, whose bodies are set from the play's as they stand;
// the play itself is only read, once, when the search starts, so its outcome, its recording and
// its score are what they would be without the hint. The search runs a few updates of the copy
// at a time (HintSearch::advance), so a frame can give it a slice of its time. Main thread only.
#pragma once
#include "play/Route.h"
#include "scene/Geometry.h"
#include "scene/Random.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class b2World;

namespace play {

class Game;
class PlayState;

// How well placed `at` is on the way to the goal, px: the length of the route from its first point
// to its point nearest `at`, less 0.8 of the distance from `at` to that point (a nut far off the
// route has mostly fallen where it cannot get on, and comes nearer the goal by getting back to it).
// With the play's world, the nearest point is the nearest that no ledge hides from `at`. The nut
// makes progress as this grows.
double routeStanding(const Route& route, scene::Vec2 at, const b2World* world = nullptr);

// A press on a hole, the finger taken through `path` (one world point an update after the press),
// held still for `hold` updates and let go.
struct HintMove {
    scene::Vec2 hole;                         // the hole's centre, world px
    scene::Vec2 press;                        // where the press lands, inside the hole
    std::vector<scene::Vec2> path;
    int hold = 3;

    // Updates from the press to the release, both counted.
    int length() const { return 1 + int(path.size()) + hold + 1; }
    // Where the finger is `age` updates after the press (0: the press itself).
    scene::Vec2 fingerAt(int age) const;
};

// Whether the nut is getting on: the farthest it has come along the route, and for how many
// updates that has not grown by `minGain`. Fed once an update with the running play.
class ProgressWatch {
public:
    static constexpr double minGain = 40;     // px along the route that count as progress
    static constexpr int stallUpdates = 30 * 10;

    // `update`: the play's update number (a frame may run several).
    void update(PlayState& state, std::int64_t update);
    void reset() { *this = {}; }
    bool stalled() const { return still >= stallUpdates; }
    std::int64_t stillUpdates() const { return still; }

private:
    bool started = false;
    double best = 0;
    std::int64_t bestAt = 0;
    std::int64_t still = 0;
};

class HintSearch {
public:
    enum class Status {
        Searching,                            // advance again
        Found,                                // move() frees the nut
        NoMove,                               // no move tried gets the nut on: offer the restart
        OutOfReach,                           // no hole on the screen reaches the nut
        Unavailable,                          // nothing to search now (a hole is held, the play is over)
    };

    // The updates of the copy a search may spend at most, in all.
    static constexpr int maxUpdates = 17000;
    // Updates the copy plays on at most after a move's release, while the nut has not come to rest.
    static constexpr int settleUpdates = 150;

    // Takes the play's present state. The game must outlive the search's constructor only.
    explicit HintSearch(Game& game);
    ~HintSearch();
    HintSearch(const HintSearch&) = delete;
    HintSearch& operator=(const HintSearch&) = delete;

    // Runs at most `updates` updates of the copy, fewer when `outOfTime` answers true (asked after
    // each one), and says where the search stands.
    Status advance(int updates, const std::function<bool()>& outOfTime = {});
    Status status() const { return state; }
    // Ends the search now with the best move found so far (a search out of time).
    Status stop();
    // The move found; only once the status is Found.
    const HintMove& move() const;
    // The play's update the search started from.
    std::int64_t fromUpdate() const { return startUpdate; }
    // Updates of the copy run so far, and the moves tried.
    int updatesRun() const { return spent; }
    int movesTried() const { return tried; }

private:
    struct Snapshot;
    struct Copy;
    // A move to try: its pointer's way as planned, then, for a steered push, `steerUpdates` more
    // points set as the copy plays, behind the nut `depth` px into it: pushing it towards `steer`,
    // and after `turnAfter` of them towards `then` (a lift, then a flick).
    struct Candidate {
        HintMove move;
        scene::Vec2 steer;
        int steerUpdates = 0;
        double depth = 10;
        scene::Vec2 then;
        int turnAfter = 1 << 20;
        int planned = 0;                      // points of the way planned before the run
        bool checks = false;                  // runs a move found again, the nut a little aside
        double claimed = 0;                   // what the move made in its first run
    };
    void prepareCopy();
    void finishCandidate();
    bool addRandomCandidate();

    std::unique_ptr<Snapshot> start;
    std::unique_ptr<Copy> copy;
    scene::Random random;
    std::vector<Candidate> candidates;
    std::size_t next = 0;                     // the candidate being played, or the next one
    int age = -1;                             // updates of the current candidate run; -1: not begun
    int restingFor = 0;                       // updates the copy's nut has been at rest since the release
    Status state = Status::Searching;
    HintMove best;
    double bestGain = 0;
    std::int64_t startUpdate = 0;
    int spent = 0;
    int tried = 0;
};

} // namespace play
