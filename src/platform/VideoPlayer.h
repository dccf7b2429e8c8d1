// VideoPlayer: what plays a stream's file, one implementation per platform: libmpv on its own
// threads on the desktop (MpvPlayer.cpp), a <video> element of the page in the browser
// (web/PageVideoPlayer.cpp). VideoStream keeps the stream's state and the Video's counts, and
// VideoDisplay its texture and lateness figures; a player only plays, and a renderer only draws.
#pragma once
#include "platform/Graphics.h"
#include "platform/Video.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Draws a player's newest frame into a display's texture.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;       // lets go of the player's picture
    virtual void setSmoothing(bool on) = 0;
    // When a newer frame has been made due, draws it into texture (width x height) without waiting
    // for its time, and answers since when it was due (steady clock, microseconds).
    virtual std::optional<std::int64_t> renderDue(Graphics& graphics, const Image& texture, int width, int height) = 0;
};

class VideoPlayer {
public:
    // What happened since the last poll.
    struct News {
        enum class End { None, Finished, Failed };
        End end = End::None;                  // Failed: the file could not be opened or decoded
        std::optional<double> position;       // seconds into the film
    };

    // The platform's player, paused with nothing loaded; nullptr when its library cannot be
    // opened here (logged). assetDir: where relative paths start.
    static std::unique_ptr<VideoPlayer> make(const std::string& assetDir, VideoSound sound);
    // The last player is gone: the platform may let go of its library until the next.
    static void lastGone();

    virtual ~VideoPlayer() = default;         // stops, and lets go of the decoder
    // Starts the file from its beginning, with its picture or its sound alone; false when it is
    // refused at once (the rest comes as news).
    virtual bool load(const std::string& path, bool withPicture) = 0;
    virtual void pause() = 0;
    // False when there is nothing loaded to resume.
    virtual bool resume() = 0;
    virtual News poll() = 0;
    // A renderer into a display's texture, or nullptr when this player cannot draw into one
    // (logged where that is a failure).
    virtual std::unique_ptr<VideoRenderer> makeRenderer() = 0;

    const VideoStream* stream = nullptr;      // the stream it plays for, set by that stream
};

} // namespace platform
