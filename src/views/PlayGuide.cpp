#include "views/PlayGuide.h"

#include "play/Game.h"
#include "play/PlayState.h"
#include "scene/Canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace views {
namespace {

constexpr platform::Color arrowFill = platform::Color::rgb(0xFFF4D6, 235);   // the cards' cream
constexpr platform::Color arrowEdge = platform::Color::rgb(0x4A2E17);        // the bark's dark brown
constexpr platform::Color plateFill = platform::Color::rgb(0x3A2414, 200);
constexpr platform::Color counterColour = platform::Color::rgb(0xFFF4D6);
constexpr double nearHole = 220;             // world px from a hole's centre: its reach shows
constexpr double arrowMargin = 30;           // stage px per unit of density, from the edge

std::vector<platform::PointF> circle(platform::PointF centre, double radius) {
    std::vector<platform::PointF> points;
    constexpr int sides = 40;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        points.push_back({centre.x + float(radius * std::cos(a)), centre.y + float(radius * std::sin(a))});
    }
    return points;
}

void drawReach(platform::Graphics& graphics, const scene::Canvas& canvas, play::PlayState& state) {
    const play::Nut* nut = state.getNut();
    if (!nut) return;
    const scene::Vec2 nutCentre = nut->centre();
    for (scene::DisplayObject* member : state.getHolesGroup().members()) {
        const auto* hole = dynamic_cast<const play::Hole*>(member);
        if (!hole || !hole->isClosed()) continue;   // an open hole shows its finger instead
        const scene::Vec2 centre{hole->x, hole->y};   // a hole's corner is its centre
        const double distance = std::hypot(nutCentre.x - centre.x, nutCentre.y - centre.y);
        if (distance > nearHole) continue;
        // Fainter the farther the nut: at most a light ring, never a second finger.
        const auto alpha = std::uint8_t(70 + 110 * (1 - distance / nearHole));
        const platform::PointF stage = canvas.toStage(centre);
        const double reach = play::Finger::outerrad * canvas.scale();
        for (const double ring : {reach, reach + canvas.scale()})
            graphics.drawPolyline(circle(stage, ring), true, platform::Color::rgb(0xFFF4D6, alpha));
    }
}

// The arrow shows the way on from the nut: along the level's route (which may first lead away from
// the goal, round a ledge), else straight towards the goal.
void drawWayArrow(platform::Graphics& graphics, const scene::Canvas& canvas, play::PlayState& state, double density) {
    const scene::Sprite* goal = state.getEnd();
    const play::Nut* nut = state.getNut();
    if (!goal || !nut) return;
    const platform::RectF box = canvas.toStage(goal->box());
    const float width = float(graphics.width()), height = float(graphics.height());
    const bool onStage = box.x + box.w > 0 && box.x < width && box.y + box.h > 0 && box.y < height;
    if (onStage) return;
    const scene::Vec2 nutCentre = nut->centre();
    scene::Vec2 way = state.getLevel() ? state.getLevel()->getRoute().direction(nutCentre) : scene::Vec2{};
    if (way == scene::Vec2{}) {
        const scene::Vec2 toGoal = goal->centre() - nutCentre;
        if (toGoal.length() <= 0) return;
        way = toGoal / toGoal.length();
    }
    // From the nut's place on the stage (held inside the inset edge) along the way, to where that
    // line meets the inset edge.
    const double margin = arrowMargin * density;
    const platform::PointF nutOnStage = canvas.toStage(nutCentre);
    const double fromX = std::clamp(double(nutOnStage.x), margin, width - margin);
    const double fromY = std::clamp(double(nutOnStage.y), margin, height - margin);
    const double ux = way.x, uy = way.y;
    const double reachX = ux > 0 ? (width - margin - fromX) / ux : ux < 0 ? (margin - fromX) / ux : 1e9;
    const double reachY = uy > 0 ? (height - margin - fromY) / uy : uy < 0 ? (margin - fromY) / uy : 1e9;
    const double reach = std::min(reachX, reachY);
    const double tipX = fromX + ux * (reach + 14 * density), tipY = fromY + uy * (reach + 14 * density);
    const double back = 40 * density, half = 22 * density;
    const platform::PointF tip{float(tipX), float(tipY)};
    const platform::PointF left{float(tipX - ux * back - uy * half), float(tipY - uy * back + ux * half)};
    const platform::PointF notch{float(tipX - ux * back * 0.7), float(tipY - uy * back * 0.7)};
    const platform::PointF right{float(tipX - ux * back + uy * half), float(tipY - uy * back - ux * half)};
    graphics.fillTriangles({tip, left, notch, tip, notch, right}, arrowFill);
    // A two-pixel edge in the bark's brown: plain on the sky and on the bark alike.
    for (const float shift : {0.0f, 1.0f}) {
        graphics.drawPolyline({{tip.x + shift, tip.y}, {left.x + shift, left.y}, {notch.x + shift, notch.y},
                               {right.x + shift, right.y}}, true, arrowEdge);
    }
}

} // namespace

void PlayGuide::draw(platform::Graphics& graphics, play::Game& game) {
    play::PlayState* state = game.play();
    if (!state || !state->getNut()) return;
    scene::Engine& engine = game.engine();
    const scene::Camera shown = engine.shownCamera();
    const scene::Canvas canvas(graphics, shown, engine.viewScale());
    drawReach(graphics, canvas, *state);
    drawWayArrow(graphics, canvas, *state, engine.viewScale());
    drawCounter(graphics, game, engine.viewScale());
}

void PlayGuide::drawCounterOnly(platform::Graphics& graphics, play::Game& game) {
    if (game.play()) drawCounter(graphics, game, game.engine().viewScale());
}

void PlayGuide::drawCounter(platform::Graphics& graphics, play::Game& game, double viewScale) {
    const scene::Text* counter = game.play()->getCountText();
    if (!counter || counter->text().empty()) return;
    if (!counterFont) counterFont = game.engine().assets().font(counter->getFontName(), counter->fontSize());
    if (!counterFont) return;
    if (figureCell == 0)
        for (char figure = '0'; figure <= '9'; ++figure)
            if (const platform::Image* picture = glyph(graphics, figure)) figureCell = std::max(figureCell, float(picture->width()));
    // The counter stands fixed to the view; the plate covers the play's own dark text under it
    // (its figures proportional, so never wider than the cells).
    const std::string& text = counter->text();
    const float toStage = float(viewScale / game.engine().assets().density());
    float w = 0, pictureHeight = 0;
    for (const char c : text) {
        const platform::Image* picture = glyph(graphics, c);
        const bool figure = c >= '0' && c <= '9';
        w += (figure ? figureCell : advance(graphics, c, picture)) * toStage;
        if (picture) pictureHeight = std::max(pictureHeight, float(picture->height()));
    }
    if (pictureHeight == 0) return;
    // A time drops its trailing zeros ("Time: 1.2", "Time: 3"): the plate keeps room for two decimals.
    if (text.rfind("Time: ", 0) == 0) {
        const std::size_t point = text.find('.');
        const std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
        float room = float(2 - std::min<std::size_t>(decimals, 2)) * figureCell;
        if (point == std::string::npos) room += advance(graphics, '.', glyph(graphics, '.'));
        w += room * toStage;
    }
    const float h = pictureHeight * toStage;
    const float x = float(counter->x * viewScale);
    const float y = float(counter->y * viewScale + (counter->boxHeight() * viewScale - h) / 2);
    const float pad = float(6 * viewScale);
    graphics.fillRect({x - pad, y - pad / 2, w + 2 * pad, h + pad}, plateFill);
    float at = x;
    for (const char c : text) {
        const platform::Image* picture = glyph(graphics, c);
        const bool figure = c >= '0' && c <= '9';
        const float cell = (figure ? figureCell : advance(graphics, c, picture)) * toStage;
        if (picture) {
            const float pw = float(picture->width()) * toStage;
            graphics.drawImage(*picture, {at + (cell - pw) / 2, y, pw, float(picture->height()) * toStage});
        }
        at += cell;
    }
}

float PlayGuide::advance(platform::Graphics& graphics, char c, const platform::Image* picture) const {
    // A space may come as no picture at all: the font still says how far it moves on.
    return picture ? float(picture->width()) : graphics.measureText(*counterFont, std::string(1, c)).x;
}

const platform::Image* PlayGuide::glyph(platform::Graphics& graphics, char c) {
    auto found = counterGlyphs.find(c);
    if (found == counterGlyphs.end())
        found = counterGlyphs.emplace(c, graphics.makeText(*counterFont, std::string(1, c), counterColour)).first;
    return found->second.get();
}

} // namespace views
