// HintGuide: the hint on the game screen. A "Hint" plate in the stage's right-hand column, under
// the pause button, and the nut's own lack of progress (play::ProgressWatch), start a search
// (play::HintSearch) that runs a slice of each frame's time; the move it finds is shown as a ghost
// finger that presses the hole and drags along the move, over and over, until the player presses or
// the nut gets on. Where no move frees the nut, one line says so and offers the restart. It only
// reads the play: the play, its recording and its score are what they would be without it. Main
// thread only.
#pragma once
#include "platform/Events.h"
#include "platform/Graphics.h"
#include "play/Hint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace play {
class Game;
}

namespace views {

class HintGuide {
public:
    static constexpr double frameBudgetMs = 4;     // of search in one frame
    static constexpr double searchBudgetMs = 100;  // of search for one hint, its frames together

    // After the frame's updates: watches the nut, and searches on.
    void frame(play::Game& game);
    // Over the frame the game has just drawn, in stage pixels.
    void draw(platform::Graphics& graphics, play::Game& game);
    // A pointer event, before the play sees it. True when the hint took it (its plate or the
    // restart): the play must not see it, nor its release.
    bool pointer(const platform::PointerEvent& event, play::Game& game);
    // The play began again.
    void reset();

    enum class Showing { Nothing, Searching, Move, NoMove };
    Showing showing() const { return shown; }
    const play::HintMove* move() const { return shown == Showing::Move ? &found : nullptr; }

private:
    void start(play::Game& game);
    platform::RectF plate(const platform::Graphics& graphics, play::Game& game) const;
    platform::RectF restartArea(const platform::Graphics& graphics, play::Game& game) const;
    void drawText(platform::Graphics& graphics, play::Game& game, const std::string& text, platform::PointF at,
                  bool centred);
    // The plate of a one-line label centred at `centre`, held inside the stage; none without the font.
    std::optional<platform::RectF> labelBox(platform::Graphics& graphics, play::Game& game, const std::string& text,
                                            platform::PointF centre);
    void drawLabel(platform::Graphics& graphics, play::Game& game, const std::string& text, platform::PointF centre);

    play::ProgressWatch watch;
    std::unique_ptr<play::HintSearch> search;
    double searchedMs = 0;
    Showing shown = Showing::Nothing;
    play::HintMove found;
    std::int64_t shownAt = 0;
    std::int64_t lastUpdate = 0;              // the play's update at the last frame                 // the play's update when the move was first shown
    double standingAtHint = 0;
    bool stalledAtStart = false;              // the search began as the nut had long stood still
    bool swallowUntilUp = false;
    platform::FontPtr font;
};

} // namespace views
