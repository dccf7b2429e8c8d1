#include "views/HintGuide.h"

#include "play/Game.h"
#include "play/levels/ALevel.h"
#include "play/pieces/Hole.h"
#include "play/pieces/Nut.h"
#include "play/PlayState.h"
#include "scene/Canvas.h"
#include "scene/Engine.h"
#include "views/Outline.h"
#include "views/PlayGuide.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace views {
namespace {

constexpr platform::Color plateFill = platform::Color::rgb(0x3A2414, 200);    // as the counter's plate
constexpr platform::Color cream = platform::Color::rgb(0xFFF4D6);
constexpr int searchSlice = 600;              // the most updates of the copy a frame runs
constexpr int pauseUpdates = 20;              // still updates between two showings of the move
constexpr const char* noMoveLine = "No move frees the nut here.  Restart?";

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::vector<platform::PointF> circle(platform::PointF centre, double radius) {
    return circlePoints(centre, radius, 32);
}

// A filled disc as triangles about its centre.
std::vector<platform::PointF> disc(platform::PointF centre, double radius) {
    const std::vector<platform::PointF> rim = circle(centre, radius);
    std::vector<platform::PointF> triangles;
    for (std::size_t i = 0; i < rim.size(); ++i) {
        triangles.push_back(centre);
        triangles.push_back(rim[i]);
        triangles.push_back(rim[(i + 1) % rim.size()]);
    }
    return triangles;
}

bool inside(platform::RectF r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

double standingOf(play::PlayState& state) {
    return play::routeStanding(state.getLevel()->getRoute(), state.getNut()->centre(), state.physicsWorld());
}

} // namespace

void HintGuide::reset() {
    watch.reset();
    search.reset();
    shown = Showing::Nothing;
    lastUpdate = 0;
}

void HintGuide::start(play::Game& game) {
    play::PlayState* state = game.play();
    if (!state || !state->getNut() || !state->getLevel() || state->isFinished()) return;
    search = std::make_unique<play::HintSearch>(game);
    stalledAtStart = watch.stalled();
    searchedMs = 0;
    shown = Showing::Searching;
    standingAtHint = standingOf(*state);
}

void HintGuide::frame(play::Game& game) {
    play::PlayState* state = game.play();
    if (!state || !state->getNut() || !state->getLevel()) return;
    if (state->isFinished()) {
        reset();
        return;
    }
    // A play begun again (by any way) has nothing of the last one's hint.
    if (game.updateNumber() < lastUpdate) reset();
    lastUpdate = game.updateNumber();
    watch.update(*state, game.updateNumber());
    if (shown == Showing::Nothing && watch.stalled()) start(game);
    // A hint shown is done with once the nut has got on.
    if ((shown == Showing::Move || shown == Showing::NoMove) &&
        standingOf(*state) >= standingAtHint + play::ProgressWatch::minGain) {
        shown = Showing::Nothing;
        watch.reset();
    }
    if (shown != Showing::Searching || !search) return;
    const Clock::time_point began = Clock::now();
    play::HintSearch::Status status = search->advance(searchSlice, [&] { return msSince(began) >= frameBudgetMs; });
    searchedMs += msSince(began);
    if (status == play::HintSearch::Status::Searching && searchedMs >= searchBudgetMs) status = search->stop();
    switch (status) {
    case play::HintSearch::Status::Searching:
        return;
    case play::HintSearch::Status::Found:
        found = search->move();
        shown = Showing::Move;
        shownAt = game.updateNumber();
        break;
    case play::HintSearch::Status::OutOfReach:
        // Out of every hole's reach for a moment only (falling, rolling): nothing to say yet.
        shown = watch.stalled() || stalledAtStart ? Showing::NoMove : Showing::Nothing;
        break;
    case play::HintSearch::Status::NoMove:
        shown = Showing::NoMove;
        break;
    case play::HintSearch::Status::Unavailable:
        shown = Showing::Nothing;
        break;
    }
    search.reset();
    // Shown or not, the next automatic hint waits for a fresh stall.
    watch.reset();
}

platform::RectF HintGuide::plate(const platform::Graphics& graphics, play::Game& game) const {
    // Large enough to press on a phone (48 CSS px each way at every density class and pixel
    // ratio the page meets), and clear of the edges. In the right-hand column under the pause
    // button (48 units at 8 from the top, its hit area grown to 64), where level 1's cards are kept
    // clear of in the first view; the bottom corner lay over the last card.
    const float unit = float(game.engine().viewScale());
    const float w = 100 * unit, h = 64 * unit;
    return {float(graphics.width()) - w - 12 * unit, 76 * unit, w, h};
}

platform::RectF HintGuide::restartArea(const platform::Graphics& graphics, play::Game& game) const {
    const float unit = float(game.engine().viewScale());
    const float w = 420 * unit, h = 52 * unit;
    // Above the middle, where the camera keeps the nut, so the line does not hide it.
    return {(float(graphics.width()) - w) / 2, float(graphics.height()) * 0.25f - h / 2, w, h};
}

void HintGuide::drawText(platform::Graphics& graphics, play::Game& game, const std::string& text, platform::PointF at,
                         bool centred) {
    if (!font) font = game.engine().assets().font("Marker", 16);
    if (!font) return;
    const platform::ImagePtr picture = graphics.makeText(*font, text, cream);
    if (!picture) return;
    const float toStage = float(game.engine().viewScale() / game.engine().assets().density());
    const float w = float(picture->width()) * toStage, h = float(picture->height()) * toStage;
    const float x = centred ? at.x - w / 2 : at.x;
    graphics.drawImage(*picture, {x, at.y - h / 2, w, h});
}

void HintGuide::draw(platform::Graphics& graphics, play::Game& game) {
    play::PlayState* state = game.play();
    if (!state || !state->getNut() || state->isFinished()) return;
    scene::Engine& engine = game.engine();
    const float unit = float(engine.viewScale());

    const platform::RectF button = plate(graphics, game);
    graphics.fillRect(button, plateFill);
    drawText(graphics, game, shown == Showing::Searching ? "..." : "Hint",
             {button.x + button.w / 2, button.y + button.h / 2}, true);

    if (shown == Showing::NoMove) {
        const platform::RectF line = restartArea(graphics, game);
        graphics.fillRect(line, plateFill);
        drawText(graphics, game, noMoveLine, {line.x + line.w / 2, line.y + line.h / 2}, true);
        return;
    }
    if (shown != Showing::Move) return;
    // The ghost finger: a ring on the hole, the finger's way as a line with an arrowhead, and a
    // pale finger that presses and follows it at the pace the play takes it, again and again.
    const scene::Canvas canvas(graphics, engine.shownCamera(), engine.viewScale());
    const double scale = canvas.scale();
    const platform::PointF hole = canvas.toStage(found.hole);
    std::vector<platform::PointF> way{canvas.toStage(found.press)};
    for (const scene::Vec2& p : found.path) way.push_back(canvas.toStage(p));
    const platform::Color line = platform::Color::rgb(0xFFF4D6, 200);
    for (const float offset : {0.0f, unit}) {
        std::vector<platform::PointF> thick = way;
        for (platform::PointF& p : thick) p = {p.x + offset, p.y + offset};
        graphics.drawPolyline(thick, false, line);
    }
    // The arrowhead, along the way's last few points.
    const platform::PointF tip = way.back();
    const platform::PointF from = way[way.size() > 4 ? way.size() - 5 : 0];
    const double dx = tip.x - from.x, dy = tip.y - from.y, headLength = std::hypot(dx, dy);
    if (headLength > 0) {
        const double ux = dx / headLength, uy = dy / headLength, size = 14 * scale;
        graphics.fillTriangles({tip,
                                {float(tip.x - ux * size - uy * size * 0.6), float(tip.y - uy * size + ux * size * 0.6)},
                                {float(tip.x - ux * size + uy * size * 0.6), float(tip.y - uy * size - ux * size * 0.6)}},
                               line);
    }
    const int length = found.length();
    const int t = int((game.updateNumber() - shownAt) % (length + pauseUpdates));
    const bool pressing = t < length;
    const platform::PointF finger = pressing ? canvas.toStage(found.fingerAt(t)) : canvas.toStage(found.press);
    for (const double ring : {play::Hole::innerRad * scale, play::Hole::innerRad * scale + unit})
        graphics.drawPolyline(circle(hole, ring), true, cream);
    const double radius = 26 * scale;
    graphics.fillTriangles(disc(finger, radius), platform::Color::rgb(0xFFF4D6, pressing ? 190 : 110));
    graphics.drawPolyline(circle(finger, radius), true, platform::Color::rgb(0x4A2E17, 230));
    if (pressing && t < 4) graphics.drawPolyline(circle(finger, radius * (1.2 + 0.1 * t)), true, cream);
    // What to do, in one line above the hole, or under the finger's way where a card lies there.
    const std::string text = "Press here and drag like this";
    float lowest = hole.y;
    for (const platform::PointF& p : way) lowest = std::max(lowest, p.y);
    const platform::RectF nutBox = canvas.toStage(state->getNut()->box());
    lowest = std::max(lowest, float(nutBox.y + nutBox.h - 26 * scale));   // under the nut, not over its face
    const platform::PointF above{hole.x, float(hole.y - (play::Hole::innerRad + 24) * scale)};
    const platform::PointF below{hole.x, float(lowest + (26 + 24) * scale)};
    const auto onACard = [&](platform::RectF box) {
        const std::vector<platform::RectF> cards = PlayGuide::cardsOnStage(canvas, *state);
        return std::any_of(cards.begin(), cards.end(), [&](const platform::RectF& card) {
            return box.x < card.x + card.w && card.x < box.x + box.w && box.y < card.y + card.h && card.y < box.y + box.h;
        });
    };
    const auto aboveBox = labelBox(graphics, game, text, above);
    drawLabel(graphics, game, text, aboveBox && onACard(*aboveBox) ? below : above);
}

std::optional<platform::RectF> HintGuide::labelBox(platform::Graphics& graphics, play::Game& game, const std::string& text,
                                                   platform::PointF centre) {
    if (!font) font = game.engine().assets().font("Marker", 16);
    if (!font) return std::nullopt;
    const platform::PointF size = graphics.measureText(*font, text);
    const float toStage = float(game.engine().viewScale() / game.engine().assets().density());
    const float unit = float(game.engine().viewScale());
    const float w = size.x * toStage + 16 * unit, h = size.y * toStage + 6 * unit;
    const float x = std::clamp(centre.x - w / 2, 8 * unit, float(graphics.width()) - w - 8 * unit);
    const float y = std::clamp(centre.y - h / 2, 8 * unit, float(graphics.height()) - h - 8 * unit);
    return platform::RectF{x, y, w, h};
}

void HintGuide::drawLabel(platform::Graphics& graphics, play::Game& game, const std::string& text, platform::PointF centre) {
    const std::optional<platform::RectF> box = labelBox(graphics, game, text, centre);
    if (!box) return;
    graphics.fillRect(*box, plateFill);
    drawText(graphics, game, text, {box->x + box->w / 2, box->y + box->h / 2}, true);
}

bool HintGuide::pointer(const platform::PointerEvent& event, play::Game& game) {
    using Phase = platform::PointerEvent::Phase;
    if (swallowUntilUp) {
        swallowUntilUp = event.phase != Phase::Up;
        return true;
    }
    if (event.phase != Phase::Down) return false;
    play::PlayState* state = game.play();
    if (!state || state->isFinished()) return false;
    platform::Graphics& graphics = game.engine().assets().graphics();
    if (inside(plate(graphics, game), event.x, event.y)) {
        swallowUntilUp = true;
        if (shown != Showing::Searching) start(game);
        return true;
    }
    if (shown == Showing::NoMove && inside(restartArea(graphics, game), event.x, event.y)) {
        swallowUntilUp = true;
        reset();
        game.doReset();
        return true;
    }
    // The player presses for themselves: the ghost steps aside.
    if (shown == Showing::Move || shown == Showing::NoMove) shown = Showing::Nothing;
    return false;
}

} // namespace views
