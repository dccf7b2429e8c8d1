#include "views/PlayGuide.h"

#include "play/Game.h"
#include "play/PlayState.h"
#include "play/levels/ALevel.h"
#include "scene/Canvas.h"
#include "views/Outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace views {
namespace {

constexpr platform::Color arrowFill = platform::Color::rgb(0xFFF4D6);   // the cards' cream
constexpr platform::Color arrowEdge = platform::Color::rgb(0x4A2E17);   // the bark's dark brown
constexpr platform::Color plateFill = platform::Color::rgb(0x3A2414, 200);
constexpr platform::Color counterColour = platform::Color::rgb(0xFFF4D6);
constexpr double nearHole = 220;             // world px from a hole's centre: its reach shows
constexpr double arrowMargin = 30;           // stage px per unit of density, from the edge
constexpr double counterTop = 10;            // stage px per unit of density: the counter moved up

// Where the goal's picture (its flag, taller than the goal's box) lies in the world.
scene::Rect goalPicture(const scene::Sprite& goal) {
    return {goal.x - goal.offset.x, goal.y - goal.offset.y, goal.frameWidth(), goal.frameHeight()};
}

std::vector<platform::PointF> circle(platform::PointF centre, double radius) {
    return circlePoints(centre, radius, 40);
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

// A convex outline (in order) grown by `by` px on every side: each edge moved out along its
// normal, each corner where two moved edges meet.
std::vector<scene::Vec2> grown(const std::vector<scene::Vec2>& corners, double by) {
    double winding = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const scene::Vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
        winding += a.x * b.y - b.x * a.y;
    }
    const double outward = winding > 0 ? 1 : -1;
    const auto normal = [&](scene::Vec2 a, scene::Vec2 b) {
        const scene::Vec2 edge = b - a;
        const double length = edge.length();
        return scene::Vec2{edge.y / length, -edge.x / length} * outward;
    };
    std::vector<scene::Vec2> out;
    const std::size_t n = corners.size();
    for (std::size_t i = 0; i < n; ++i) {
        const scene::Vec2 before = corners[(i + n - 1) % n], at = corners[i], after = corners[(i + 1) % n];
        const scene::Vec2 n1 = normal(before, at), n2 = normal(at, after);
        const scene::Vec2 bisector = n1 + n2;
        // The corner moves along the bisector so that both edges move by `by`.
        const double along = by / std::max(0.2, (bisector.x * n1.x + bisector.y * n1.y) / bisector.length());
        out.push_back(at + bisector / bisector.length() * along);
    }
    return out;
}

void fillConvex(platform::Graphics& graphics, const std::vector<scene::Vec2>& corners, platform::Color colour) {
    std::vector<platform::PointF> triangles;
    for (std::size_t i = 1; i + 1 < corners.size(); ++i)
        for (const scene::Vec2& p : {corners[0], corners[i], corners[i + 1]}) triangles.push_back({float(p.x), float(p.y)});
    graphics.fillTriangles(triangles, colour);
}

void drawWayArrow(platform::Graphics& graphics, const scene::Canvas& canvas, play::PlayState& state, double density) {
    const scene::Sprite* goal = state.getEnd();
    const play::Nut* nut = state.getNut();
    if (!goal || !nut) return;
    const platform::RectF box = canvas.toStage(goal->box());
    const float width = float(graphics.width()), height = float(graphics.height());
    const bool onStage = box.x + box.w > 0 && box.x < width && box.y + box.h > 0 && box.y < height;
    if (onStage) return;
    const scene::Vec2 way = PlayGuide::wayOn(state.getLevel() ? state.getLevel()->getRoute() : play::Route{},
                                             nut->centre(), goal->centre());
    if (way == scene::Vec2{}) return;
    // From the nut's place on the stage (held inside the inset edge) along the way, to where that
    // line meets the inset edge.
    const double margin = arrowMargin * density;
    const platform::PointF nutOnStage = canvas.toStage(nut->centre());
    const double fromX = std::clamp(double(nutOnStage.x), margin, width - margin);
    const double fromY = std::clamp(double(nutOnStage.y), margin, height - margin);
    const double ux = way.x, uy = way.y;
    const double reachX = ux > 0 ? (width - margin - fromX) / ux : ux < 0 ? (margin - fromX) / ux : 1e9;
    const double reachY = uy > 0 ? (height - margin - fromY) / uy : uy < 0 ? (margin - fromY) / uy : 1e9;
    const double reach = std::min(reachX, reachY) + 14 * density;
    scene::Vec2 tip{fromX + ux * reach, fromY + uy * reach};
    // A head and a short shaft, in px per unit of density along (u) and across (v) the way. The
    // tip (52 degrees) is the sharpest corner: the head's back corners are 64 degrees and the
    // shaft's square, so the arrow reads the same at every angle.
    const auto at = [&](double u, double v) {
        return scene::Vec2{tip.x + (ux * u - uy * v) * density, tip.y + (uy * u + ux * v) * density};
    };
    const double headLength = 30, headHalf = 14.6, shaftHalf = 6, tail = 48;
    // Never over a card's words: the arrow slides along its edge to the nearer side of a card it
    // would cover (up or down at a side edge, across at the top or the bottom).
    if (const std::vector<platform::RectF> cards = PlayGuide::cardsOnStage(canvas, state); !cards.empty()) {
        const bool sideEdge = reachX <= reachY;
        for (int pass = 0; pass < 3; ++pass) {
            double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
            for (const scene::Vec2 corner : {at(0, 0), at(-headLength, headHalf), at(-headLength, -headHalf),
                                             at(-tail, shaftHalf), at(-tail, -shaftHalf)}) {
                left = std::min(left, corner.x), right = std::max(right, corner.x);
                top = std::min(top, corner.y), bottom = std::max(bottom, corner.y);
            }
            const double gap = 4 * density;
            bool moved = false;
            for (const platform::RectF& card : cards) {
                if (right < card.x || left > card.x + card.w || bottom < card.y || top > card.y + card.h) continue;
                if (sideEdge) {
                    const double up = card.y - gap - bottom, down = card.y + card.h + gap - top;
                    tip.y += (std::abs(up) <= std::abs(down) && top + up >= 0) || bottom + down > height ? up : down;
                } else {
                    const double back = card.x - gap - right, on = card.x + card.w + gap - left;
                    tip.x += (std::abs(back) <= std::abs(on) && left + back >= 0) || right + on > width ? back : on;
                }
                moved = true;
                break;
            }
            if (!moved) break;
        }
    }
    const std::vector<scene::Vec2> head = {at(0, 0), at(-headLength, headHalf), at(-headLength, -headHalf)};
    const std::vector<scene::Vec2> shaft = {at(-headLength + 0.5, shaftHalf), at(-tail, shaftHalf), at(-tail, -shaftHalf),
                                            at(-headLength + 0.5, -shaftHalf)};
    // A dark rim of even width on every side, under the cream: plain on the sky and on the bark alike.
    const double rim = 2 * density;
    fillConvex(graphics, grown(head, rim), arrowEdge);
    fillConvex(graphics, grown(shaft, rim), arrowEdge);
    fillConvex(graphics, head, arrowFill);
    fillConvex(graphics, shaft, arrowFill);
}

} // namespace

std::vector<platform::RectF> PlayGuide::cardsOnStage(const scene::Canvas& canvas, play::PlayState& state) {
    std::vector<platform::RectF> cards;
    if (const play::ALevel* level = state.getLevel())
        for (const auto& note : level->instructionSprites()) cards.push_back(canvas.toStage(note->box()));
    return cards;
}

scene::Vec2 PlayGuide::wayOn(const play::Route& route, scene::Vec2 nut, scene::Vec2 goal) {
    const auto unit = [](scene::Vec2 v) { return v.length() > 1e-9 ? v / v.length() : scene::Vec2{}; };
    if (route.empty()) return unit(goal - nut);
    const scene::Vec2 nearest = route.ahead(nut, 0);
    const scene::Vec2 ahead = route.ahead(nut, play::Route::lookAhead);
    const scene::Vec2 forward = unit(ahead - nearest);   // the way on along the route itself
    const scene::Vec2 towards = unit(ahead - nut);
    if (forward == scene::Vec2{}) return towards;        // at the route's end: straight at it
    // A nut that has dropped below the route (off a ledge's end) is not sent back up to it, and no
    // nut is sent back along the way it came.
    const bool dropped = nut.y > nearest.y + dropBelow && towards.y < 0 && towards.y < forward.y;
    if (towards == scene::Vec2{} || dropped || towards.x * forward.x + towards.y * forward.y < 0) return forward;
    return towards;
}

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
    scene::Text* counter = game.play()->getCountText();
    if (!counter) return;
    // The guide sets the counter itself, where it keeps clear of the goal: the play's own dark text
    // would stay behind.
    counter->visible = false;
    if (counter->text().empty()) return;
    if (!counterFont) counterFont = game.engine().assets().font(counter->getFontName(), counter->fontSize());
    if (!counterFont) return;
    if (figureCell == 0)
        for (char figure = '0'; figure <= '9'; ++figure)
            if (const platform::Image* picture = glyph(graphics, figure)) figureCell = std::max(figureCell, float(picture->width()));
    // The counter stands fixed to the view, its figures in cells as wide as the widest figure.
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
    float y = float(counter->y * viewScale + (counter->boxHeight() * viewScale - h) / 2);
    const float pad = float(6 * viewScale);
    // The goal stands low on the left, where the counter is: once the two would meet, the counter
    // goes up to the top edge, so the goal is never hidden under it.
    if (const scene::Sprite* goal = game.play()->getEnd()) {
        const scene::Camera shown = game.engine().shownCamera();
        const scene::Canvas canvas(graphics, shown, viewScale);
        const platform::RectF flag = canvas.toStage(goalPicture(*goal));
        const bool meets = flag.x < x + w + 2 * pad && x - pad < flag.x + flag.w && flag.y < y + h + pad &&
                           y - pad < flag.y + flag.h;
        if (meets) y = float(counterTop * viewScale) + pad / 2;
    }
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
