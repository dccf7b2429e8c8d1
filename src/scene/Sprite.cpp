/*
 * Moves, animates and draws one world box. An update shifts the corner along the path or by the
 * velocity, then picks a frame from the animation's running time. Drawing blends the resulting
 * pose with the one before and leaves x, y and angle untouched, so interpolation never feeds back
 * into movement.
 */
#include "scene/Sprite.h"

#include "scene/Assets.h"
#include "scene/Canvas.h"
#include "scene/Engine.h"

#include <algorithm>
#include <cmath>

namespace scene {

Sprite::Sprite(double x, double y) : x(x), y(y) {}

void Sprite::loadGraphic(Assets& assets, const std::string& name, int frameWidth, int frameHeight, int frameCount) {
    picture = assets.picture(name);
    pictureFile = name;
    double density = assets.density();
    // Picture pixels over density give world pixels. Without a picture the requested frame size
    // stands in, so the box keeps its planned size.
    double pictureWidth = picture ? picture->width() / density : frameWidth;
    double pictureHeight = picture ? picture->height() / density : frameHeight;
    frameSize = {frameWidth > 0 ? frameWidth : pictureWidth, frameHeight > 0 ? frameHeight : pictureHeight};
    // A strip 320 pixels wide at density 2 is 160 world pixels, so frames of 40 give 4.
    frames = frameCount > 0 ? frameCount : std::max(1, static_cast<int>(std::lround(pictureWidth / frameSize.x)));
    currentFrame = 0;
    width = frameSize.x;
    height = frameSize.y;
}

void Sprite::setFrame(int index) {
    currentFrame = std::clamp(index, 0, std::max(0, frames - 1));
}

void Sprite::addAnimation(const std::string& name, std::vector<int> frameList, double fps, bool loop) {
    // The playing pointer refers into this map; std::map keeps its entries in place, so adding
    // other animations during play leaves it valid.
    animations[name] = Animation{std::move(frameList), fps, loop};
}

void Sprite::play(const std::string& name) {
    auto found = animations.find(name);
    // An unknown name or empty list leaves the current animation running. advanceAnimation relies
    // on the list not being empty for its modulo and its size() - 1.
    if (found == animations.end() || found->second.frames.empty()) return;
    playing = &found->second;
    animationTime = 0;
    finished = false;
    setFrame(playing->frames.front());
}

void Sprite::followPath(std::vector<Vec2> points, double speed) {
    pathPoints = std::move(points);
    pathNode = 0;
    pathTravelSpeed = speed;
    currentPathSpeed = pathPoints.empty() ? 0 : speed;
}

void Sprite::stopFollowingPath() {
    pathPoints.clear();
    pathNode = 0;
    currentPathSpeed = 0;
}

void Sprite::update(Engine& engine) {
    double seconds = engine.elapsed();
    // The path still counts after arrival, so the sprite stays on the last point and ignores
    // velocity until the path is cleared.
    if (hasPath()) {
        travelPath(seconds);
    } else {
        x += velocity.x * seconds;
        y += velocity.y * seconds;
    }
    if (playing) advanceAnimation(seconds);
}

void Sprite::travelPath(double seconds) {
    // One update can pass several points: with 2 px to travel and a point 0.5 px away, the other
    // 1.5 px go towards the next one.
    double budget = pathTravelSpeed * seconds;
    Vec2 at = centre();
    while (pathNode < pathPoints.size()) {
        Vec2 toNode = pathPoints[pathNode] - at;
        double distance = toNode.length();
        if (distance > budget) {
            at = at + toNode * (budget / distance);
            // Velocity only reports the direction of travel here; the path does the moving.
            velocity = toNode * (pathTravelSpeed / distance);
            budget = 0;
            break;
        }
        at = pathPoints[pathNode];
        budget -= distance;
        if (pathNode + 1 == pathPoints.size()) break;   // stay on the last point
        ++pathNode;
    }
    x = at.x - width / 2;
    y = at.y - height / 2;
    // The exact comparison works because reaching a point copies its coordinates into at.
    bool arrived = pathNode + 1 == pathPoints.size() && at == pathPoints.back();
    currentPathSpeed = arrived ? 0 : pathTravelSpeed;
    if (arrived) velocity = {};
}

void Sprite::advanceAnimation(double seconds) {
    animationTime += seconds;
    const auto& list = playing->frames;
    // A small tolerance keeps a step that falls exactly on a frame boundary on the later frame.
    auto step = static_cast<std::size_t>(std::floor(animationTime * playing->fps + 1e-9));
    if (playing->loop) {
        setFrame(list[step % list.size()]);
    } else if (step >= list.size() - 1) {
        setFrame(list.back());
        finished = true;
    } else {
        setFrame(list[step]);
    }
}

Sprite::Pose Sprite::poseFor(const Canvas& canvas) {
    const Pose now{x, y, angle};
    const std::int64_t update = canvas.updateNumber();
    // Further draws within the same update skip this, so both stored poses stay fixed while the
    // blend changes.
    if (update != poseUpdate) {
        // The first frame after an update remembers its pose; the pose of the update before is
        // only known when a frame was drawn after that one too.
        poseBefore = poseUpdate == update - 1 ? poseAtUpdate : now;
        poseAtUpdate = now;
        poseUpdate = update;
    }
    const double t = canvas.blend();
    if (t >= 1) return now;
    // A jump (a restart, a piece put back) is shown at once rather than swept across.
    constexpr double jump = 200;
    if (std::abs(now.x - poseBefore.x) > jump || std::abs(now.y - poseBefore.y) > jump) return now;
    // The remainder takes the short way round: from 350 to 10 degrees is a turn of 20, so halfway
    // gives 0.
    const double turn = std::remainder(now.angle - poseBefore.angle, 360.0);
    return {poseBefore.x + (now.x - poseBefore.x) * t, poseBefore.y + (now.y - poseBefore.y) * t,
            now.angle - turn * (1 - t)};
}

void Sprite::draw(Canvas& canvas) {
    drawn = poseFor(canvas);
    if (!picture && !pictureFile.empty() && width > 0 && height > 0) {
        // Its file is missing (said once on stderr): a stand-in shows the box where it would be.
        const platform::RectF stage = canvas.toStage(Rect{drawn.x, drawn.y, width, height}, scrollFactor);
        if (canvas.onStage(stage, 0)) canvas.graphics().drawStandIn(stage);
        return;
    }
    if (!picture || frameSize.x <= 0 || frameSize.y <= 0) return;
    // The source is cut in picture pixels by frame count, while the destination uses world pixels.
    double sourceWidth = static_cast<double>(picture->width()) / frames;
    platform::RectF source{static_cast<float>(sourceWidth * currentFrame), 0, static_cast<float>(sourceWidth),
                           static_cast<float>(picture->height())};
    // The picture takes its size from the frame, so changing width or height alters the box
    // without stretching the art.
    Rect destination{drawn.x - offset.x, drawn.y - offset.y, frameSize.x, frameSize.y};
    platform::RectF stage = canvas.toStage(destination, scrollFactor);
    if (!canvas.onStage(stage, drawn.angle)) return;
    platform::DrawOptions options;
    options.angleDegrees = drawn.angle;
    options.tint = tint;
    options.smooth = smoothing;
    canvas.graphics().drawImage(*picture, source, stage, options);
}

} // namespace scene
