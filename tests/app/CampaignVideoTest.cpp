// The campaign screen (its ways in and out, the adoption page, the Android branch) and the video
// screen (the film in a display object on the desktop, on a hardware plane through the scripted
// planes), through the real Main on the manual clock. The film is the one the build made; libmpv
// is real and sends its sound nowhere.
#include "app/Main.h"
#include "platform/Runtime.h"
#include "platform/Services.h"
#include "platform/Window.h"
#include "support/ScreenHarness.h"
#include "views/CampaignView.h"
#include "views/MenuView.h"
#include "views/VideoView.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using testsupport::HeadlessOptions;
using testsupport::ScreenHarness;
using Sounds = std::vector<std::string>;
// A screen change by button is expected to sound exactly this. The tests compare it with the whole
// list of sounds taken, so an extra or a missing sound fails too.
const Sounds buttonpress{"buttonpress"};

// The audio history keeps growing through a test, so a single count means little: take it before
// and after a step and compare. Asking for the music's name could not show a restart, since the
// same track bears the same name.
int musicStarts(ScreenHarness& h) {
    int starts = 0;
    for (const auto& event : h.services().audio.history())
        if (event.music && event.kind == platform::Audio::Event::Kind::Started) ++starts;
    return starts;
}

platform::Video& video(ScreenHarness& h) { return *h.services().video; }

// Call this while the video screen is the one showing, and fetch the view again after a change of
// screen rather than keeping the reference.
views::VideoView& videoView(ScreenHarness& h) {
    auto* view = dynamic_cast<views::VideoView*>(h.driver().screen());
    EXPECT_NE(view, nullptr) << "on " << h.screen();
    return *view;
}

// From the menu to the video screen, the slide over.
void toVideo(ScreenHarness& h) {
    h.toMenu();
    h.tapAndSettle("campaignButton");
    h.tapAndSettle("videoButton");
    // An ASSERT leaves just the function it stands in, which must return void; the calling test
    // carries on after a failure here.
    ASSERT_EQ(h.screen(), "VideoView");
}

// The stage pixels inside an element's box, from a screenshot of the frame drawn last.
std::vector<std::uint32_t> pixelsOf(ScreenHarness& h, const std::string& name, const std::string& file) {
    // A missing element, a failed screenshot or an unreadable file gives an empty list. That
    // counts as zero colours, so a caller waiting for a picture simply tries again.
    ui::Component* element = h.driver().find(name);
    EXPECT_NE(element, nullptr) << name;
    if (!element || !h.driver().screenshot(file)) return {};
    // Bounds are in layout units and the screenshot is in pixels, so the display's scale converts
    // between them.
    const double s = h.services().display.scale();
    const auto box = element->getBounds();
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return {};
    // Converting to a 32-bit format makes every pixel four bytes, which the x * 4 below relies on.
    // The result is a new surface, so both it and the loaded one have to be freed.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    std::vector<std::uint32_t> pixels;
    // Two pixels are left off at each side, to keep what borders the box out of the sample. With
    // scale 1.5, y = 10 and h = 100, the rows run from 17 to 162. Rows are stepped by pitch, since
    // a surface's row may be longer than its pixels.
    for (int y = int(box.y * s) + 2; y < int((box.y + box.h) * s) - 2; ++y)
        for (int x = int(box.x * s) + 2; x < int((box.x + box.w) * s) - 2; ++x)
            pixels.push_back(*reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(rgba->pixels) +
                                                                      y * rgba->pitch + x * 4));
    SDL_FreeSurface(rgba);
    return pixels;
}

// Counts the distinct values: std::unique drops only neighbouring repeats, hence the sort first.
// The pixels 3, 1, 3 sort to 1, 3, 3 and count as 2. An empty list counts as 0.
std::size_t colours(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint32_t> sorted = pixels;
    std::sort(sorted.begin(), sorted.end());
    return std::size_t(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

} // namespace

TEST(CampaignView, OpensFromTheMenuAndFromTheResultsPanel) {
    {
        SCOPED_TRACE("the menu's campaign button");
        ScreenHarness h;
        h.toMenu();
        // Taking the sounds empties the list, so the check after the tap sees just what the tap
        // caused.
        h.driver().takeSounds();
        h.tapAndSettle("campaignButton");
        EXPECT_EQ(h.screen(), "CampaignView");
        EXPECT_EQ(h.driver().takeSounds(), buttonpress);
        EXPECT_EQ(h.driver().music(), "menu");
    }
    {
        SCOPED_TRACE("the results panel's campaign button, which sounds nothing");
        ScreenHarness h;
        h.openGame(1, 1);
        h.winWith(play::Score::fromHundredths(4000));
        ASSERT_EQ(h.state(), "complete");
        const std::size_t depth = h.main().navigator().depth();
        h.driver().takeSounds();
        h.tapAndSettle("summaryCampaignButton");
        EXPECT_EQ(h.screen(), "CampaignView");
        // One deeper means the campaign screen was pushed over the finished game rather than put
        // in its place.
        EXPECT_EQ(h.main().navigator().depth(), depth + 1);
        EXPECT_EQ(h.driver().takeSounds(), Sounds{});
        EXPECT_EQ(h.driver().music(), "menu");
    }
}

TEST(CampaignView, TheBackKeyPushesAFreshMenuEachTime) {
    ScreenHarness h;
    h.toMenu();
    h.tapAndSettle("campaignButton");
    const std::size_t depth = h.main().navigator().depth();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        h.driver().takeSounds();
        // Round 1 leaves by the device's back key, round 2 by the button on the screen; both must
        // behave alike. The cast to void gives the two arms of the conditional the same type.
        round == 1 ? h.driver().back() : (void)h.driver().tap("backButton");
        h.settle();
        EXPECT_EQ(h.screen(), "MenuView");
        EXPECT_EQ(h.driver().takeSounds(), buttonpress);
        // Nothing is popped on the way, so the stack grows by two a round. From depth d the menu
        // lands at d + 1 and the campaign at d + 2, then at d + 3 and d + 4.
        EXPECT_EQ(h.main().navigator().depth(), depth + 2 * round - 1) << "the campaign screen stays below";
        h.tapAndSettle("campaignButton");
        EXPECT_EQ(h.screen(), "CampaignView");
        EXPECT_EQ(h.main().navigator().depth(), depth + 2 * round);
    }
}

TEST(CampaignView, TheAdoptionPictureOpensThePageWithoutASound) {
    ScreenHarness h;
    h.toMenu();
    h.tapAndSettle("campaignButton");
    // Sounds and opened pages left over from getting here are thrown away, so that the checks
    // below speak of the picture's tap alone.
    h.driver().takeSounds();
    h.driver().takeOpened();
    h.driver().tap("adoptPicture");
    h.settle();
    EXPECT_EQ(h.driver().takeOpened(), std::vector<std::string>{h.services().settings.adoptionPage});
    EXPECT_EQ(h.driver().takeSounds(), Sounds{});
    EXPECT_EQ(h.screen(), "CampaignView");
}

TEST(CampaignView, TheVideoButtonOpensTheFilmsPageOnAndroidAndTheVideoScreenElsewhere) {
    struct Case {
        platform::PlatformKind platform;
        bool external;
    };
    // iOS stands beside the desktop to show that the outside page belongs to Android and not to
    // phones in general.
    const Case cases[] = {
        {platform::PlatformKind::Android, true},
        {platform::PlatformKind::Ios, false},
        {platform::PlatformKind::Desktop, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.platform));
        HeadlessOptions options;
        options.platform = c.platform;
        ScreenHarness h(options);
        h.toMenu();
        h.tapAndSettle("campaignButton");
        h.driver().takeSounds();
        h.driver().takeOpened();
        h.tapAndSettle("videoButton");
        // Going out to the page leaves the campaign screen up, makes no sound and starts no
        // stream, whereas the way to the video screen sounds the button and opens no page.
        if (c.external) {
            EXPECT_EQ(h.screen(), "CampaignView");
            EXPECT_EQ(h.driver().takeOpened(), std::vector<std::string>{h.services().settings.campaignVideoPage});
            EXPECT_EQ(h.driver().takeSounds(), Sounds{});
            EXPECT_EQ(h.driver().video(), "none");
        } else {
            EXPECT_EQ(h.screen(), "VideoView");
            EXPECT_EQ(h.driver().takeOpened(), std::vector<std::string>{});
            EXPECT_EQ(h.driver().takeSounds(), buttonpress);
        }
    }
}

TEST(VideoView, PlaysTheFilmInVideoBoxWithoutAPlaneAndLeavesWithTheMusicRestarted) {
    ScreenHarness h;
    testsupport::TempDir temp;
    toVideo(h);
    EXPECT_EQ(h.driver().music(), "none");
    EXPECT_EQ(h.services().window->orientation(), platform::Orientation::LandscapeRight);
    // Counted while the film has the music silenced, so the one start expected at the end can only
    // come from leaving the screen.
    const int startsBefore = musicStarts(h);

    h.wait(1000);   // the manual clock keeps pace with the film while it plays
    EXPECT_EQ(h.driver().video(), "playing");
    // A loaded machine may decode later than the film's own pace: wait for the pictures, boundedly.
    std::vector<std::uint32_t> first;
    // The condition stores each screenshot in first as it tests it, so first ends up holding the
    // very picture that passed. More than 50 colours tells a film frame from a plain or empty box.
    EXPECT_TRUE(h.until([&] { return colours(first = pixelsOf(h, "videoBox", temp.file("first.png"))) > 50; }, 15))
        << "videoBox shows a picture";
    h.wait(700);
    std::vector<std::uint32_t> second;
    EXPECT_TRUE(h.until([&] { return (second = pixelsOf(h, "videoBox", temp.file("second.png"))) != first; }, 15))
        << "and the picture moves";
    // A failed screenshot gives an empty list, which also differs from first; counting the colours
    // again rules that out as the reason the wait ended.
    EXPECT_GT(colours(second), 50u) << "videoBox shows a picture";
    EXPECT_TRUE(h.shown("videoBG"));
    // The display object is videoBox's size.
    ui::Component* holder = h.driver().find("video");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getBounds().w, h.driver().find("videoBox")->getBounds().w);
    EXPECT_EQ(holder->getBounds().h, h.driver().find("videoBox")->getBounds().h);

    h.driver().takeSounds();
    h.driver().back();
    EXPECT_EQ(h.driver().takeSounds(), buttonpress);
    // Checked before settle, while the screen may still be sliding out: the stream must not wait
    // for the transition's end.
    EXPECT_EQ(h.driver().video(), "none") << "the stream is let go at once";
    h.settle();
    EXPECT_EQ(h.screen(), "CampaignView");
    EXPECT_EQ(h.driver().music(), "menu");
    EXPECT_EQ(musicStarts(h), startsBefore + 1) << "the menu music starts again from its beginning";
}

TEST(VideoView, LeavingByAnyWayStopsTheStreamAndLetsTheDeviceSleep) {
    // Being covered keeps the video screen on the stack, while being popped takes it off. Both
    // have to give up the stream, the wakefulness and the subscription to plane reports.
    struct Case {
        const char* why;
        std::function<void(ScreenHarness&)> leave;
    };
    const Case cases[] = {
        {"covered by another screen",
         [](ScreenHarness& h) { h.main().navigator().push(views::MenuView::factory(h.main()), ui::Transition::none()); }},
        {"popped by the navigator", [](ScreenHarness& h) { h.main().navigator().pop(ui::Transition::none()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenHarness h;
        h.runtime().videoPlanes().setAvailable(true);
        toVideo(h);
        h.driver().turn();   // the first availability report
        // Losing and regaining the focus must leave the film playing and the device kept awake, as
        // the two asserts below require before the leaving is tried.
        h.driver().focus(false);
        h.driver().focus(true);
        h.wait(300);
        ASSERT_EQ(h.driver().video(), "playing");
        ASSERT_EQ(h.services().window->idleMode(), platform::IdleMode::KeepAwake);
        c.leave(h);
        h.settle();
        h.driver().turn();
        EXPECT_NE(h.screen(), "VideoView");
        EXPECT_EQ(h.driver().video(), "none");
        EXPECT_EQ(h.services().window->idleMode(), platform::IdleMode::Normal);
        EXPECT_EQ(h.runtime().videoPlanes().subscribers(), 0);
    }
}

TEST(VideoView, OnAPlaneTheViewportIsVideoBoxTimesTheScalingFactor) {
    HeadlessOptions options;
    // 240 dpi makes the scaling factor 1.5, the number used in the expected rectangle below.
    options.dpi = 240;
    ScreenHarness h(options);
    auto& planes = h.runtime().videoPlanes();
    planes.setAvailable(true);
    toVideo(h);
    h.driver().turn();
    auto& plane = planes.plane;
    EXPECT_NE(plane.attached, nullptr);
    EXPECT_EQ(plane.attached, videoView(h).stream());
    EXPECT_EQ(h.driver().find("video"), nullptr) << "no display object on the plane path";
    EXPECT_TRUE(h.shown("videoBG"));
    // Attaching the stream does not place the picture. The viewport stays unset, and the
    // background shown, until the plane reports its render state.
    EXPECT_FALSE(plane.viewport);

    planes.reportRenderState();
    h.driver().turn();
    EXPECT_FALSE(h.shown("videoBG"));
    ASSERT_TRUE(plane.viewport);
    const auto& box = h.driver().find("videoBox")->constraints();
    const auto w = *h.driver().find("videoBox")->getExplicitWidth(), ht = *h.driver().find("videoBox")->getExplicitHeight();
    // Left and top are cut to whole layout units before scaling, width and height only after it. A
    // left of 11.8 gives 11 * 1.5 = 16.5, so 16; scaling first would give 17.7, so 17.
    EXPECT_EQ(*plane.viewport, (platform::PlaneRect{int(std::trunc(*box.left) * 1.5), int(std::trunc(*box.top) * 1.5),
                                                    int(w * 1.5), int(ht * 1.5)}));
    // With a whole number for top, both orders of cutting and scaling would agree and the check
    // above would prove nothing about them.
    EXPECT_NE(std::trunc(*box.top), *box.top) << "the fixture should show the cut to a whole number";
}

TEST(VideoView, EachAvailabilityReportReplacesTheStreamRatherThanAddingOne) {
    ScreenHarness h;
    auto& planes = h.runtime().videoPlanes();
    planes.setAvailable(true);
    toVideo(h);
    h.driver().turn();
    for (int report = 0; report < 3; ++report) {
        // The value stays true throughout, so these are repeated reports of an unchanged state.
        planes.setAvailable(true, /*always=*/true);
        h.driver().turn();
    }
    // One attachment from the first report and three from the loop. The counts of live and playing
    // streams stay at one, so the earlier streams were let go.
    EXPECT_EQ(planes.plane.attachCount, 4);
    EXPECT_EQ(video(h).liveStreams(), 1);
    EXPECT_EQ(video(h).playingStreams(), 1);
    EXPECT_EQ(planes.plane.attached, videoView(h).stream());

    // The plane goes: the film moves into the screen and the reports end there.
    planes.setAvailable(false);
    h.driver().turn();
    EXPECT_EQ(video(h).liveStreams(), 1);
    EXPECT_NE(h.driver().find("video"), nullptr);
    EXPECT_EQ(planes.subscribers(), 0);
}

TEST(VideoView, APlaneThatFailsStillLeavesTheFilmPlaying) {
    struct Case {
        const char* why;
        bool planeMissing, refuseAttach;
    };
    // The two failures come at different steps: in the first there is no plane to be had, in the
    // second the plane is there but turns the stream down.
    const Case cases[] = {{"no first plane", true, false}, {"the plane refuses the stream", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenHarness h;
        auto& planes = h.runtime().videoPlanes();
        planes.planeMissing = c.planeMissing;
        planes.plane.refuseAttach = c.refuseAttach;
        planes.setAvailable(true);
        toVideo(h);
        h.wait(300);
        EXPECT_EQ(h.driver().video(), "playing");
        EXPECT_EQ(planes.plane.attached, nullptr);
    }
}

TEST(VideoView, KeepingAwakeEndsWhenTheFilmEnds) {
    // A copy of the shipped assets whose film lasts half a second.
    testsupport::TempDir assets;
    // Links stand in for the shipped entries, except html, which is made as a real directory so
    // that writing the short film cannot touch the shipped one. On POSIX a directory symlink call
    // links plain files just as well.
    for (const auto& entry : std::filesystem::directory_iterator(QUILLABY_ASSET_DIR))
        if (entry.path().filename() != "html")
            std::filesystem::create_directory_symlink(entry.path(), assets.file(entry.path().filename().string()));
    std::filesystem::create_directory(assets.file("html"));
    // Half a second at 30 frames a second is 15 frames, with a tone for sound. -nostdin keeps
    // ffmpeg from reading the test's input and -y from asking before it overwrites.
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x180:rate=30:duration=0.5 "
                             "-f lavfi -i sine=duration=0.5 -c:a aac -c:v libx264 -pix_fmt yuv420p -y '" + assets.file("html/pimbo2_1.mp4") + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    HeadlessOptions options;
    options.assetDir = assets.path();
    ScreenHarness h(options);
    h.runtime().videoPlanes().setAvailable(true);
    toVideo(h);
    h.driver().turn();
    h.driver().focus(false);
    h.driver().focus(true);
    EXPECT_EQ(h.services().window->idleMode(), platform::IdleMode::KeepAwake);
    // The count bounds the wait at 200 steps of 50 ms, ten seconds on the harness's clock, so a
    // film that never ends fails the check below instead of hanging the test.
    for (int i = 0; i < 200 && h.driver().video() == "playing"; ++i) h.wait(50);
    h.driver().turn();
    EXPECT_EQ(h.driver().video(), "paused") << "it stays on its last frame";
    EXPECT_EQ(h.services().window->idleMode(), platform::IdleMode::Normal);
    EXPECT_EQ(h.screen(), "VideoView") << "nothing else happens at the end";
}

// In a player's hands the film fills the stage's height at its 16:9, centred, and a tap anywhere
// but the back button pauses it (the resume mark beside it) and resumes it; the back button
// still leaves.
TEST(VideoView, OnAPhoneTheFilmFillsTheStageAndATapPausesAndResumesIt) {
    HeadlessOptions options;
    options.platform = platform::PlatformKind::Ios;
    // 320 dpi makes the factor 2, so the stage of 2402 by 1082 pixels is 1201 by 541 layout units.
    // The bounds below are in those units: a height of at least 540 and a centre near 600.5.
    options.dpi = 320;
    options.stage = {2402, 1082};
    ScreenHarness h(options);
    toVideo(h);
    h.wait(1000);
    ASSERT_EQ(h.driver().video(), "playing");
    const ui::RectF box = h.driver().find("videoBox")->getBounds();
    EXPECT_GE(box.h, 1082 / 2 - 1) << "as high as the stage";
    EXPECT_NEAR(box.w / box.h, 16.0 / 9, 0.01);
    EXPECT_NEAR(box.x + box.w / 2, 2402 / 4.0, 1) << "centred";
    EXPECT_FALSE(h.shown("videoBG"));
    const auto tapAt = [&](float x, float y) {
        h.driver().pointer(platform::PointerEvent::Phase::Down, x, y);
        h.driver().pointer(platform::PointerEvent::Phase::Up, x, y);
        h.wait(100);
    };
    tapAt(600, 270);   // layout units
    EXPECT_TRUE(videoView(h).paused());
    EXPECT_EQ(h.driver().video(), "paused");
    EXPECT_TRUE(h.shown("filmResumeButton"));
    // A paused film has to let the device sleep, as a finished one does.
    EXPECT_FALSE(videoView(h).keepsAwake());
    // A second spot, still on the film, whose left edge lies near 120 at this size: resuming does
    // not depend on hitting the mark or the place first tapped.
    tapAt(350, 450);
    EXPECT_EQ(h.driver().video(), "playing");
    EXPECT_FALSE(h.shown("filmResumeButton"));
    // The back button's tap has to leave the screen rather than count as a tap that pauses the
    // film.
    h.tapAndSettle("backButton");
    EXPECT_EQ(h.screen(), "CampaignView");
}
