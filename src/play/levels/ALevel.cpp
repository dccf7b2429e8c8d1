/*
 * Fills a level's wedge list from short row descriptions and keeps its instruction pictures. The
 * generators append to one shared list and read the wedge size settings at the moment of the call,
 * so a layout sets the sizes first and later changes leave earlier wedges alone. The pictures are
 * owned in one list and grouped for drawing in another, and both are replaced together.
 */
#include "play/levels/ALevel.h"

#include "play/pieces/Trapezium.h"
#include "play/pieces/Triangle.h"
#include "scene/PlayMath.h"

#include <algorithm>
#include <cmath>

namespace play {

void ALevel::setInstructions(std::vector<std::unique_ptr<scene::Sprite>> pictures, std::size_t firstSeen) {
    // The group is emptied before the assignment below destroys the old pictures, so it is not
    // left referring to them.
    instructions.clear();
    instructionPictures = std::move(pictures);
    firstSeenInstructions = firstSeen;
    for (auto& picture : instructionPictures) instructions.add(*picture);
}

void ALevel::fitInstructions(const scene::Rect& view) {
    constexpr double margin = 6;             // px kept from the view's edge
    for (std::size_t i = 0; i < instructionPictures.size(); ++i) {
        scene::Sprite* note = instructionPictures[i].get();
        // A later picture starting past the right or bottom edge stays where the layout put it.
        if (i >= firstSeenInstructions && (note->x >= view.right() || note->y >= view.bottom())) continue;
        // The outer max wins when a picture is too wide to fit, so its left edge stays visible.
        // With a view from 0 to 400, a 100 px picture at 350 moves to 294.
        note->x = std::max(view.x + margin, std::min(note->x, view.right() - margin - note->width));
        note->y = std::max(view.y + margin, std::min(note->y, view.bottom() - margin - note->height));
    }
}

void ALevel::makeStraightStatics(int x, int y, int count, const std::string& kind, int spacing,
                                 const std::string& img, int imgw, int imgh) {
    for (int i = 0; i < count; ++i) {
        if (kind == "trapezium") {
            staticElements.push_back(
                std::make_unique<Trapezium>(play, x + trapWidth * i, y, trapWidth, trapHeight, trapTop));
        } else if (kind == "triangle") {
            staticElements.push_back(std::make_unique<Triangle>(play, x + (triagWidth + spacing) * i, y, triagWidth,
                                                                triagHeight, img, imgw, imgh, 0, "", spacing));
        }
    }
}

void ALevel::makeAngledStatics(int x, int y, int count, double angle, const std::string& kind,
                               const std::string& img, int imgw, int imgh) {
    const double w = kind == "trapezium" ? trapWidth : triagWidth;
    // Half a block along the slant; the loop doubles it, so 160 px trapezia at -pi/6 step about
    // 139 px right and 80 px up.
    const double dx = w / 2 * scene::math::cos(angle), dy = w / 2 * scene::math::sin(angle);
    for (int i = 0; i < count; ++i) {
        const double px = x + 2 * dx * i, py = y + 2 * dy * i;
        if (kind == "trapezium") {
            staticElements.push_back(std::make_unique<Trapezium>(play, px, py, trapWidth, trapHeight, trapTop, angle));
        } else if (kind == "triangle") {
            staticElements.push_back(
                std::make_unique<Triangle>(play, px, py, triagWidth, triagHeight, img, imgw, imgh, angle));
        }
    }
}

void ALevel::makeEndStatic(int x, int y, const std::string& kind, const std::string& side, const std::string& img,
                           int imgw, int imgh) {
    if (kind == "trapezium") {
        staticElements.push_back(std::make_unique<Trapezium>(play, x - trapWidth - 20, y, trapWidth, trapHeight,
                                                             trapTop + 30, 0, side));
    } else if (kind == "triangle") {
        staticElements.push_back(
            std::make_unique<Triangle>(play, x, y, triagWidth, triagHeight, img, imgw, imgh, 0, side));
    }
}

} // namespace play
