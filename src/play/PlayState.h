// PlayState: one play of one level with one nut type. It owns the physics world for the length of
// the play and every piece in it: it builds the walled level from its layout, drops the nut, puts
// up the holes, steers the camera after the nut, keeps the timer or the touch counter, notices
// arrival at the goal and the loss of the nut, and settles the outcome, which its Game reports
// to the host. Run by the Engine of a Game, which makes it with the level and the nut type.
#pragma once
#include "play/levels/ALevel.h"
#include "play/NutContactListener.h"
#include "play/NutType.h"
#include "play/pieces/Floor.h"
#include "play/pieces/Hole.h"
#include "play/pieces/Nut.h"
#include "play/PlayContext.h"
#include "play/Score.h"
#include "scene/Body.h"
#include "scene/Group.h"
#include "scene/Random.h"
#include "scene/SimTime.h"
#include "scene/Sprite.h"
#include "scene/State.h"
#include "scene/Text.h"

#include <box2d/b2_world.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace play {

class Sounds;

class PlayState : public scene::State {
public:
    static constexpr int gameWidth = 1380;    // px: 320 × 4 + 100
    static constexpr int gameHeight = 2800;   // px: 480 × 6 − 80
    static constexpr double timestep = 1.0 / 30;  // s of simulated time per update
    static constexpr int viterations = 8;
    static constexpr int piterations = 8;
    static constexpr int moveDiff = 60;       // px: horizontal distance beyond which the camera pans
    static constexpr platform::Color background = platform::Color::rgb(0x9BD19B);

    struct Outcome {
        bool won;
        Score score;                          // when won
    };

    // Where the play stands: running until the nut arrives at the goal or dies; a nut that
    // arrives is won 2 s later unless it dies first; a dead nut lies broken until it is lost.
    enum class Phase { Running, Arrived, Broken, Won, Lost };

    // seed: the play's random choices; level 1 to 3. The view fills the engine's stage.
    PlayState(Sounds& sounds, std::uint32_t seed, int level, NutType nutType);
    ~PlayState() override;

    void create(scene::Engine& engine) override;
    void update(scene::Engine& engine) override;
    // The members in their order, but level 1's notes just under the holes (over the level's
    // borders) and the nut just over them: the player follows the nut, and it never passes behind
    // what it runs past. Drawing only; the members update in their own order.
    void draw(scene::Canvas& canvas) override;
    void destroy(scene::Engine& engine) override;
    b2World* physicsWorld() override { return world.get(); }

    // The outcome settled in the last update, once; Game hands it to its host.
    std::optional<Outcome> takeOutcome() { return std::exchange(outcome, std::nullopt); }

    // For the runner, the tests and the level dump.
    Nut* getNut() { return nut.get(); }
    ALevel* getLevel() { return level.get(); }
    scene::Group& getHolesGroup() { return holesGroup; }
    const scene::Sprite* getEnd() const { return end.get(); }
    const scene::Sprite* getScroller() const { return scroller; }
    const scene::Text* getCountText() const { return countText.get(); }
    scene::Text* getCountText() { return countText.get(); }   // a host may draw the counter itself
    b2Body* getGroundBody() const { return groundBody.get(); }
    // What pieces are made with; none before creation and after teardown.
    PlayContext* getContext() { return context ? &*context : nullptr; }
    double getTime() const { return time.seconds(); }
    Score getTimeScore() const { return Score::fromHundredths(time.hundredths()); }
    Phase getPhase() const { return phase; }
    // The nut has reached the goal or is dead.
    bool isFinished() const { return phase != Phase::Running; }
    // The outcome is settled: the broken nut is shown, or the win is reported.
    bool isEnded() const { return phase == Phase::Broken || phase == Phase::Won || phase == Phase::Lost; }
    NutType getNutType() const { return nutType; }
    int getLevelNumber() const { return levelNumber; }
    std::uint32_t getSeed() const { return random.seed(); }

private:
    void makeWorld();
    void makeWalls();
    void buildPuzzle();
    void makeSideColumns();
    void sizeView(scene::Engine& engine);
    void makeCounter(scene::Engine& engine);
    void setCounterText();
    scene::Vec2 distanceToNut() const;        // |view centre − nut corner|, px
    void trackTo();
    void gameComplete();
    void settleOutcome();
    void winGame();
    void loseGame();
    void countTouch();
    scene::Sprite& makePicture(const char* name, double x, double y);

    Sounds& sounds;
    scene::Engine* engine = nullptr;          // the engine running this state, from creation
    scene::Random random;
    int levelNumber;
    NutType nutType;
    double viewWidth = 0, viewHeight = 0;     // W and H: the view in world px

    // Declared first, destroyed last: every body below lives in it.
    std::unique_ptr<b2World> world;
    std::optional<PlayContext> context;
    NutContactListener contactListener;
    scene::Body groundBody;
    std::vector<scene::Body> walls;
    std::unique_ptr<ALevel> level;
    std::vector<std::unique_ptr<Floor>> floors;
    std::vector<std::unique_ptr<Hole>> freeHoles;
    std::unique_ptr<Nut> nut;
    std::unique_ptr<scene::Sprite> end;
    std::vector<std::unique_ptr<scene::Sprite>> pictures;   // borders and column pieces
    scene::Group sideColumns;
    scene::Group holesGroup;
    std::vector<std::unique_ptr<scene::Sprite>> scrollers;  // abandoned ones stay, as members
    scene::Sprite* scroller = nullptr;
    std::unique_ptr<scene::Text> countText;

    Phase phase = Phase::Running;
    bool newclick = true;
    scene::SimTime time;                      // played, frozen at arrival
    scene::SimTime waitTime;                  // since the play was finished
    std::optional<Outcome> outcome;           // set once, as the play is won or lost
};

} // namespace play
