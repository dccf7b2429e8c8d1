// Sprite: a box in the world with an optional picture cut into frames. The box's top-left corner
// is (x, y); the picture's top-left corner is drawn at the corner minus `offset`, turned by `angle`
// (degrees, clockwise) about the picture's own centre. Loading a picture with frames W × H makes
// the box W × H. A sprite may play frame animations and travel along a path.
#pragma once
#include "platform/Graphics.h"
#include "scene/DisplayObject.h"
#include "scene/Geometry.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scene {

class Assets;

class Sprite : public DisplayObject {
public:
    // The box of a sprite that has no picture yet.
    static constexpr double defaultSize = 8;

    explicit Sprite(double x = 0, double y = 0);

    // Frames are laid out left to right in one strip; a frame size of 0 means the whole picture's.
    // frameCount fixes the number of frames whatever the file holds (0: as many as fit), so that
    // what a piece does with its frames never depends on its art.
    void loadGraphic(Assets& assets, const std::string& name, int frameWidth = 0, int frameHeight = 0,
                     int frameCount = 0);
    bool hasPicture() const { return picture != nullptr; }
    // The name the picture was loaded by, also when its file was missing; "" before any.
    const std::string& pictureName() const { return pictureFile; }
    int frameCount() const { return frames; }
    int frame() const { return currentFrame; }
    void setFrame(int index);                 // clamped to the frames there are
    double frameWidth() const { return frameSize.x; }
    double frameHeight() const { return frameSize.y; }

    // Frame animations: `fps` frames a second, from the first frame at once when played.
    void addAnimation(const std::string& name, std::vector<int> frameList, double fps, bool loop);
    void play(const std::string& name);
    bool animationFinished() const { return finished; }

    // Path following: the sprite's centre travels through the points at `speed` px/s. The path
    // may be changed while travelling. pathSpeed() is the speed of the current update and falls
    // to 0 once the centre stands on the last point.
    void followPath(std::vector<Vec2> points, double speed);
    void stopFollowingPath();
    bool hasPath() const { return !pathPoints.empty(); }
    std::vector<Vec2>& path() { return pathPoints; }
    const std::vector<Vec2>& path() const { return pathPoints; }
    double pathSpeed() const { return currentPathSpeed; }

    Rect box() const { return {x, y, width, height}; }
    Vec2 centre() const { return {x + width / 2, y + height / 2}; }

    // Moves by the velocity, travels the path and advances the animation by one update.
    void update(Engine& engine) override;
    void draw(Canvas& canvas) override;

    double x, y;                              // corner, world px
    double width = defaultSize;               // box, world px
    double height = defaultSize;
    Vec2 offset;                              // picture shift against the corner, world px
    double angle = 0;                         // degrees, clockwise
    Vec2 scrollFactor{1, 1};                  // 0 fixes the sprite to the screen
    Vec2 velocity;                            // px/s
    bool smoothing = false;
    platform::Color tint{};
    // Where the last frame drew the corner and the angle, after interpolation (for tests).
    Vec2 drawnCorner() const { return {drawn.x, drawn.y}; }
    double drawnAngle() const { return drawn.angle; }

private:
    struct Animation {
        std::vector<int> frames;
        double fps;
        bool loop;
    };
    struct Pose {
        double x = 0, y = 0, angle = 0;
    };
    // The pose drawn for this frame: between the pose of the update before and the current one.
    Pose poseFor(const Canvas& canvas);
    void advanceAnimation(double seconds);
    void travelPath(double seconds);

    platform::ImagePtr picture;
    std::string pictureFile;
    Vec2 frameSize;
    int frames = 0;
    int currentFrame = 0;
    std::map<std::string, Animation> animations;
    const Animation* playing = nullptr;
    double animationTime = 0;
    bool finished = false;
    std::vector<Vec2> pathPoints;
    std::size_t pathNode = 0;
    double pathTravelSpeed = 0;
    double currentPathSpeed = 0;
    Pose poseBefore;                          // the pose at the update before poseUpdate
    Pose poseAtUpdate;                        // the pose first drawn after update poseUpdate
    std::int64_t poseUpdate = -1;
    Pose drawn;
};

} // namespace scene
