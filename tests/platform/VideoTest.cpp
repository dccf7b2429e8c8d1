// The video player over libmpv: a stream plays a file into a display object on libmpv's threads
// while the test's loop only polls and uploads, as the game's loop does. Real libmpv, sound to
// nowhere (the headless runtime's choice).
#include "support/Headless.h"

#include "platform/LateLibrary.h"
#include "platform/Log.h"
#include "platform/Video.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::HeadlessRuntime;
using testsupport::TempDir;

constexpr const char* film = "html/pimbo2_1.mp4";

// The loop's part for one stream and one display, for about `realTime`.
void turnFor(platform::VideoStream& stream, platform::VideoDisplay* display, std::chrono::milliseconds realTime) {
    // A steady clock keeps the span right even if the system's time is set meanwhile.
    const auto end = std::chrono::steady_clock::now() + realTime;
    while (std::chrono::steady_clock::now() < end) {
        stream.poll();
        if (display) display->upload();
        // The pause leaves the processor to libmpv's threads between polls.
        std::this_thread::sleep_for(5ms);
    }
}

// The loop's part until `done` holds; a loaded machine may take its time, but not for ever.
bool turnUntil(platform::VideoStream& stream, platform::VideoDisplay* display, const std::function<bool()>& done,
               std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the time, so one that comes true during the last turn still
    // counts. One that already holds returns without a single turn.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        turnFor(stream, display, 5ms);
    }
    return true;
}

// The display's newest frame as it lands on the stage, read back through a screenshot.
std::vector<std::uint32_t> shownPixels(platform::Graphics& graphics, const platform::VideoDisplay& display,
                                       const TempDir& temp) {
    // Opaque black covers whatever was drawn before. A display without an image therefore reads
    // back as one plain colour.
    graphics.clear({0, 0, 0, 255});
    // Drawn unscaled at the stage's corner, so the first width() by height() pixels of the
    // screenshot are exactly the display's picture.
    if (display.image()) graphics.drawImage(*display.image(), {0, 0, float(display.width()), float(display.height())});
    const std::string file = temp.file("frame.png");
    EXPECT_TRUE(graphics.saveScreenshot(file));
    graphics.present();
    SDL_Surface* loaded = IMG_Load(file.c_str());
    EXPECT_NE(loaded, nullptr);
    if (!loaded) return {};
    // Whatever layout the PNG was loaded in, this makes each pixel four bytes, as the row copy
    // below needs.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < display.height(); ++y) {
        // The surface is as wide as the screenshot, not the display, and its pitch is in bytes.
        // Each row is therefore found through the pitch, and only its first width() pixels are
        // kept.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch);
        pixels.insert(pixels.end(), row, row + display.width());
    }
    SDL_FreeSurface(rgba);
    return pixels;
}

// An empty list counts as one colour, so a screenshot that could not be read also fails the check
// that the frames hold a picture.
bool allOneColour(const std::vector<std::uint32_t>& pixels) {
    for (auto p : pixels)
        if (p != pixels.front()) return false;
    return true;
}

} // namespace

TEST(Video, PlaysTheFilmIntoItsDisplayAndPauses) {
    HeadlessRuntime headless;
    TempDir temp;
    auto& video = headless.runtime().video();
    EXPECT_EQ(video.sound(), platform::VideoSound::Nowhere);
    auto stream = video.makeStream();
    ASSERT_NE(stream, nullptr);
    platform::VideoDisplay display(headless.services().graphics, 320, 180);
    display.attach(*stream);
    display.setSmoothing(true);
    stream->play(film);
    EXPECT_EQ(stream->state(), platform::VideoState::Playing);
    EXPECT_EQ(video.playingStreams(), 1);

    turnFor(*stream, &display, 1200ms);
    // An assertion, because the comparison of pictures further down means nothing without a first
    // frame.
    ASSERT_TRUE(turnUntil(*stream, &display, [&] { return display.framesShown() > 0; }));
    const auto early = shownPixels(headless.services().graphics, display, temp);
    const double earlyPosition = stream->positionSeconds();
    turnFor(*stream, &display, 1000ms);
    // Both conditions must hold together. With an early position of 0.3 s the film has to pass 1.0
    // s; with 1.2 s it has to pass 1.7 s, so it must have moved on in either case.
    EXPECT_TRUE(turnUntil(*stream, &display, [&] {
        return display.framesShown() > 20 && stream->positionSeconds() > std::max(1.0, earlyPosition + 0.5);
    }));
    const auto later = shownPixels(headless.services().graphics, display, temp);
    EXPECT_GT(display.framesShown(), 20u);
    EXPECT_GT(stream->positionSeconds(), 1.0);
    EXPECT_FALSE(allOneColour(later)) << "the frames hold a picture";
    EXPECT_NE(early, later) << "the picture moves";

    stream->pause();
    EXPECT_EQ(stream->state(), platform::VideoState::Paused);
    EXPECT_EQ(video.playingStreams(), 0);
    // Frames already under way when the pause was asked for may still arrive, so the count and
    // position are taken only after this settling time.
    turnFor(*stream, &display, 300ms);
    const auto shown = display.framesShown();
    const double position = stream->positionSeconds();
    turnFor(*stream, &display, 500ms);
    // One late frame is allowed for; continued playing would bring many more in half a second.
    EXPECT_LE(display.framesShown(), shown + 1);
    EXPECT_NEAR(stream->positionSeconds(), position, 0.05);

    stream->resume();
    EXPECT_EQ(video.playingStreams(), 1);
    turnFor(*stream, &display, 400ms);
    // Measured from the paused position, so the stream must get beyond where it stopped.
    EXPECT_TRUE(turnUntil(*stream, &display, [&] { return stream->positionSeconds() > position + 0.2; }));
}

TEST(Video, AStreamGoneBeforeItsDisplayLeavesTheLastFrame) {
    HeadlessRuntime headless;
    auto& video = headless.runtime().video();
    // Declared outside the stream's scope so that it outlives the stream it is attached to.
    platform::VideoDisplay display(headless.services().graphics, 160, 90);
    {
        auto stream = video.makeStream();
        ASSERT_NE(stream, nullptr);
        display.attach(*stream);
        stream->play(film);
        turnFor(*stream, &display, 600ms);
        // The image must exist before the stream goes, or its presence afterwards could not be
        // checked.
        ASSERT_TRUE(turnUntil(*stream, &display, [&] { return display.image() != nullptr; }));
        EXPECT_EQ(video.playingStreams(), 1);
    }   // destroyed while playing: it stops and unlinks itself
    EXPECT_EQ(video.playingStreams(), 0);
    EXPECT_NE(display.image(), nullptr);
    // With the stream gone there is no new frame to take, yet the image above is still held.
    EXPECT_FALSE(display.upload());
}

TEST(Video, EndsOnItsLastFrameAndReportsAFileItCannotPlay) {
    HeadlessRuntime headless;
    TempDir temp;
    const std::string clip = temp.file("clip.mp4");
    // Makes a clip of half a second at 30 frames a second, so 15 frames. The machine needs an
    // ffmpeg with libx264 for this.
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x90:rate=30:duration=0.5 "
                             "-c:v libx264 -pix_fmt yuv420p -y '" + clip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::ofstream(temp.file("junk.mp4")) << "not a film at all";

    struct Case {
        const char* why;
        std::string path;
        // Each case finishes in the Ended state, good or bad; this flag is what tells a film
        // played out from one that could not be played.
        bool failed;
    };
    const Case cases[] = {
        {"a short clip plays to its end", clip, false},
        {"junk", temp.file("junk.mp4"), true},
        {"no such file", temp.file("missing.mp4"), true},
    };
    auto& video = headless.runtime().video();
    platform::setLogQuiet(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto stream = video.makeStream();
        ASSERT_NE(stream, nullptr);
        platform::VideoDisplay display(headless.services().graphics, 160, 90);
        display.attach(*stream);
        stream->play(c.path);
        // At most 400 turns of 10 ms, about four seconds. A stream that never leaves Playing then
        // fails the state check instead of hanging the test.
        for (int i = 0; i < 400 && stream->state() == platform::VideoState::Playing; ++i) turnFor(*stream, &display, 10ms);
        EXPECT_EQ(stream->state(), platform::VideoState::Ended);
        EXPECT_EQ(stream->failed(), c.failed);
        EXPECT_EQ(video.playingStreams(), 0);
        if (!c.failed) {
            EXPECT_NE(display.image(), nullptr);
        }
    }
    platform::setLogQuiet(false);
}

TEST(LateLibrary, AFailureIsToldOnceAndRememberedAndAnUnloadedLibraryOpensAgain) {
    // Makes the callback that load() runs to look up one function. It keeps a reference to the
    // caller's pointer, so that pointer must outlive the callback; the name is kept as a bare
    // pointer, which suits string literals.
    const auto findOne = [](void (*&function)(), const char* name) {
        return [&function, name](platform::LateLibrary& late) { late.find(function, name); };
    };
    void (*function)() = nullptr;
    struct Case {
        const char* why;
        const char* file;
        const char* name;
        const char* told;
    };
    // The first expected text stops after the colon, because the reason that follows is the system
    // loader's own wording.
    const Case failures[] = {
        {"no such library", "libquillaby-nowhere.so.0", "cos", "opening libquillaby-nowhere.so.0: "},
        {"a function missing", "libm.so.6", "quillaby_no_such_function", "opening libm.so.6: no function quillaby_no_such_function"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.why);
        // A new object for each case, since the failure is remembered by the object.
        platform::LateLibrary library(c.file);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load(findOne(function, c.name)));
        // cos does exist in libm, so in the second case a fresh attempt would succeed; false shows
        // that the first answer was kept.
        EXPECT_FALSE(library.load(findOne(function, "cos")));   // not tried again
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        // Looks for a second "opening" after the first, so it fails if the message was told twice.
        // If there was none at all, npos + 1 wraps to 0 and this passes, but the check above has
        // then already failed.
        EXPECT_EQ(told.find("opening", told.find("opening") + 1), std::string::npos) << told;
        EXPECT_FALSE(library.ready());
    }

    platform::LateLibrary library("libm.so.6");
    // The same file that failed above loads here, as this object has no failure to remember.
    ASSERT_TRUE(library.load(findOne(function, "cos")));
    EXPECT_NE(function, nullptr);
    library.unload();
    // Counts the runs of the callback: a load that merely answered from memory after unload()
    // would leave it at 0.
    int finds = 0;
    EXPECT_TRUE(library.load([&](platform::LateLibrary& late) {
        ++finds;
        late.find(function, "cos");
    }));
#ifndef QUILLABY_SANITIZE_ADDRESS
    EXPECT_EQ(finds, 1);   // opened afresh, its functions found again
#endif
}
