// The screen framework through the picture buttons: the navigator's stack and slides, pointer
// handling of buttons, and the buttons' skins and density files.
#include "menu/ButtonSkins.h"
#include "menu/ImageButton.h"
#include "platform/Services.h"
#include "support/Headless.h"
#include "ui/Navigator.h"
#include "ui/Screen.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Phase = platform::PointerEvent::Phase;

// A screen that records what happens to it; one button in the middle of the stage.
struct Probe {
    // These counters live outside the screens, so a test can still read them after a screen has
    // been destroyed. A press is counted on pointer down, a click only on a completed release.
    int made = 0, destroyed = 0, activated = 0, presses = 0, clicks = 0, backs = 0;
    std::vector<int> data;   // the push data of every screen made
};

// Each construction, destruction, activation, back key and button event is only counted in the
// shared Probe; the tests draw their conclusions from the totals over all screens made.
class ProbeScreen final : public ui::Screen {
public:
    ProbeScreen(const ui::Context& context, Probe& probe, int data) : ui::Screen(context, "Probe"), probe(probe) {
        ++probe.made;
        probe.data.push_back(data);
        // In this constructor probe means the parameter, which hides the member of the same name.
        // The handlers capture the Probe it refers to, so they stay valid once the constructor has
        // returned.
        auto& button = root().add(menu::ImageButton::make(context, menu::skins::playButton));
        button.centred();
        button.onPress = [&probe] { ++probe.presses; };
        button.onClick = [&probe] { ++probe.clicks; };
    }
    ~ProbeScreen() override { ++probe.destroyed; }
    void activate() override { ++probe.activated; }
    void onBackKey() override { ++probe.backs; }

private:
    Probe& probe;
};

// The members build on one another in this order: services comes from runtime, context and
// navigator from services. Moving one above its source would use an object not yet constructed.
struct Framework : ::testing::Test {
    testsupport::HeadlessRuntime runtime;
    platform::Services& services = runtime.services();
    ui::Context context{services.graphics, services.display, services.clock};
    ui::Navigator navigator{services.clock};
    Probe probe;

    // The factory keeps its data and builds a fresh screen at each call, so the navigator can make
    // the same screen again later. It holds a pointer to the fixture and must not outlive it.
    ui::ScreenFactory probeScreen(int data) {
        return [this, data] { return std::make_unique<ProbeScreen>(context, probe, data); };
    }
    // Moves the runtime's clock and gives the navigator a single update, so a slide gets on only
    // through this call and a test decides exactly how far.
    void advance(double ms) {
        runtime.clock().advanceMs(ms);
        navigator.update();
    }
    platform::PointerEvent at(Phase phase, ui::PointF point) { return {phase, point.x, point.y}; }
    // Looks the button up in the current screen at each call, since a push or pop replaces the
    // screen. Needs a screen on the stack that has a playButton.
    ui::PointF centre() {
        auto* button = navigator.current()->find("playButton");
        return navigator.current()->stageCentre(*button);
    }
};

} // namespace

TEST_F(Framework, ACoveredScreenIsDestroyedAndMadeAnewFromItsPushData) {
    navigator.push(probeScreen(1), ui::Transition::none());
    navigator.push(probeScreen(2), ui::Transition::slideLeft());
    advance(250);
    EXPECT_EQ(probe.made, 2);
    EXPECT_EQ(probe.destroyed, 1);   // the first screen, once the slide is over
    navigator.pop(ui::Transition::slideRight());
    advance(250);
    // The third entry is the screen made by the pop: the factory pushed first ran again with its
    // data 1, and no earlier instance was brought back.
    EXPECT_EQ(probe.data, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(probe.destroyed, 2);
    EXPECT_EQ(navigator.depth(), 1u);
    navigator.pop();                 // the last screen stays
    EXPECT_EQ(navigator.depth(), 1u);
    EXPECT_EQ(probe.made, 3);
}

TEST_F(Framework, ASlideRuns250MsHoldsInputBackAndActivatesTheNewScreenAtItsEnd) {
    navigator.push(probeScreen(1), ui::Transition::none());
    EXPECT_EQ(probe.activated, 1);   // at once without a slide
    navigator.push(probeScreen(2));
    EXPECT_EQ(navigator.current()->viewName(), "Probe");
    EXPECT_TRUE(navigator.sliding());
    // 200 of the 250 ms: the new screen is already the current one, but not yet activated.
    advance(200);
    EXPECT_EQ(probe.activated, 1);
    navigator.onBackKey();
    // The point is the centre of the new screen's own button, so only the running slide can keep
    // this press from counting.
    navigator.onPointer(at(Phase::Down, centre()));
    EXPECT_EQ(probe.backs, 0);
    EXPECT_EQ(probe.presses, 0);
    // 200 + 50 = 250 ms: the slide is over exactly at its length, not an update later.
    advance(50);
    EXPECT_FALSE(navigator.sliding());
    EXPECT_EQ(probe.activated, 2);
    navigator.onBackKey();
    EXPECT_EQ(probe.backs, 1);
}

TEST_F(Framework, APushDuringASlideEndsItAndTheCoveredScreenIsNeverActivated) {
    navigator.push(probeScreen(1), ui::Transition::none());
    navigator.push(probeScreen(2));
    // Only 100 of the 250 ms have passed, so screen 2 is still sliding in when screen 3 covers it.
    advance(100);
    navigator.push(probeScreen(3));
    advance(250);
    EXPECT_EQ(probe.activated, 2);   // the first and the third
    EXPECT_EQ(probe.made, 3);
    // Screens 1 and 2 are both gone, and only the third of the three made is still alive.
    EXPECT_EQ(probe.destroyed, 2);
    EXPECT_EQ(navigator.activations(), 2u);
}

TEST_F(Framework, AButtonActsOnPointerDownAndClicksOnlyWhenReleasedOverIt) {
    navigator.push(probeScreen(1), ui::Transition::none());
    auto& button = dynamic_cast<menu::ImageButton&>(*navigator.current()->find("playButton"));
    const ui::PointF c = centre();
    navigator.onPointer(at(Phase::Down, c));
    EXPECT_EQ(probe.presses, 1);
    EXPECT_EQ(button.getLook(), ui::Button::Look::Down);
    // 500 units to the right is well off the button, while the pointer is still held down.
    navigator.onPointer(at(Phase::Move, {c.x + 500, c.y}));
    EXPECT_EQ(button.getLook(), ui::Button::Look::Up);   // dragged off: the pressed look goes
    navigator.onPointer(at(Phase::Up, {c.x + 500, c.y}));
    EXPECT_EQ(probe.clicks, 0);
    navigator.onPointer(at(Phase::Down, c));
    navigator.onPointer(at(Phase::Up, c));
    EXPECT_EQ(probe.presses, 2);
    EXPECT_EQ(probe.clicks, 1);
    // This press starts on no button, so the release over the button that follows completes
    // nothing and the click count stays at 1.
    navigator.onPointer(at(Phase::Down, {1, 1}));          // nothing there
    navigator.onPointer(at(Phase::Up, c));
    EXPECT_EQ(probe.clicks, 1);
}

TEST_F(Framework, ADisabledButtonShowsItsNormalPictureAtHalfOpacityAndIgnoresThePointer) {
    navigator.push(probeScreen(1), ui::Transition::none());
    auto& button = dynamic_cast<menu::ImageButton&>(*navigator.current()->find("playButton"));
    button.setEnabled(false);
    EXPECT_EQ(button.getLook(), ui::Button::Look::Disabled);
    // 0.5 and 1.0 are exact in a float, so comparing for equality is sound here.
    EXPECT_EQ(button.getSkin().opacity(), 0.5f);
    EXPECT_EQ(button.getSkin().shownPicture().getFile(), "images/buttons/playButton160.png");
    navigator.onPointer(at(Phase::Down, centre()));
    EXPECT_EQ(button.getLook(), ui::Button::Look::Disabled);
    navigator.onPointer(at(Phase::Up, centre()));
    // Neither count can be negative, so a sum of zero shows that both are zero.
    EXPECT_EQ(probe.presses + probe.clicks, 0);
    button.setEnabled(true);
    EXPECT_EQ(button.getLook(), ui::Button::Look::Up);
    EXPECT_EQ(button.getSkin().opacity(), 1.0f);
}

namespace {

// What one skin must show. The sizes are lower bounds in layout units, shift is the offset
// expected in the Down look alone, and pressedPicture tells whether that look has a file of its
// own.
struct SkinCase {
    const menu::ButtonSkin::Definition& definition;
    const char* base;
    float minWidth, minHeight, shift;
    bool pressedPicture;
};

// At 160 dpi, for example, arrowLeft must go from arrowLeft160.png to arrowLeft160_down.png with a
// shift of 2 when pressed, while loginButton keeps loginButton160.png and a shift of 0.
const SkinCase skinCases[] = {
    {menu::skins::connectButton, "connectButton", 48, 48, 0, true},
    {menu::skins::skipButton, "skipButton", 48, 48, 0, true},
    {menu::skins::playButton, "playButton", 48, 48, 0, true},
    {menu::skins::optionsButton, "optionsButton", 48, 48, 0, true},
    {menu::skins::highScoresButton, "highScoresButton", 48, 48, 0, true},
    {menu::skins::campaignButton, "campaignButton", 48, 48, 0, true},
    {menu::skins::arrowLeft, "arrowLeft", 32, 53, 2, true},
    {menu::skins::arrowRight, "arrowRight", 32, 53, 2, true},
    {menu::skins::backButton, "backButton", 48, 48, 2, true},
    {menu::skins::campaignVideoButton, "campaignVideoButton", 96, 29, 0, false},
    {menu::skins::loginButton, "loginButton", 48, 48, 0, false},
    {menu::skins::logoutButton, "logoutButton", 48, 48, 0, false},
    {menu::skins::pauseButton, "pauseButton", 48, 48, 0, true},
    {menu::skins::pauseResumeButton, "pauseResumeButton", 48, 48, 1, true},
    {menu::skins::pauseRestartButton, "pauseRestartButton", 48, 48, 1, true},
    {menu::skins::pauseMenuButton, "pauseMenuButton", 48, 48, 1, true},
    {menu::skins::continueButton, "continueButton", 48, 48, 0, true},
    {menu::skins::retryButton, "retryButton", 96, 29, 0, true},
    {menu::skins::shareButton, "shareButton", 96, 29, 0, true},
    {menu::skins::summaryCampaignButton, "summaryCampaignButton", 96, 29, 0, false},
};

} // namespace

TEST(ButtonSkins, PickTheirDensityFilesAndPressedLooks) {
    for (int dpi : {160, 240, 320}) {
        testsupport::HeadlessOptions options;
        options.dpi = dpi;
        // The density is an option given at construction, so each one needs a runtime of its own.
        testsupport::HeadlessRuntime runtime(options);
        auto& services = runtime.services();
        const ui::Context context{services.graphics, services.display, services.clock};
        for (const auto& c : skinCases) {
            SCOPED_TRACE(std::string(c.base) + " at " + std::to_string(dpi));
            auto skin = std::make_unique<menu::ButtonSkin>(context, c.definition);
            const std::string normal = "images/buttons/" + std::string(c.base) + std::to_string(dpi);
            EXPECT_EQ(skin->pictureBase(), c.base);
            EXPECT_EQ(skin->shownPicture().getFile(), normal + ".png");
            EXPECT_TRUE(skin->shownPicture().loaded());
            EXPECT_EQ(skin->shift(), 0);
            skin->setLook(ui::Button::Look::Down);
            EXPECT_EQ(skin->shownPicture().getFile(), normal + (c.pressedPicture ? "_down.png" : ".png"));
            EXPECT_TRUE(skin->shownPicture().loaded());
            EXPECT_EQ(skin->shift(), c.shift);
            // Coming straight from Down, the Over look must drop the pressed picture again; it has
            // none of its own.
            skin->setLook(ui::Button::Look::Over);
            EXPECT_EQ(skin->shownPicture().getFile(), normal + ".png");
            // At least the minimum size, in layout units whatever the density.
            EXPECT_GE(skin->size().x, c.minWidth);
            EXPECT_GE(skin->size().y, c.minHeight);
            EXPECT_LE(skin->size().x, 260);
        }
    }
}

// The name is settled when the button is made: the one passed in or, without one, the picture base
// of the definition, as with retryButton. A later skin changes the pictures only, so looking the
// button up by name goes on working.
TEST(ButtonSkins, AScreenMayChangeAButtonsSkinAndItKeepsItsName) {
    testsupport::HeadlessRuntime runtime;
    auto& services = runtime.services();
    const ui::Context context{services.graphics, services.display, services.clock};
    auto button = menu::ImageButton::make(context, menu::skins::loginButton, "loginButton");
    button->setSkin(std::make_unique<menu::ButtonSkin>(context, menu::skins::logoutButton));
    EXPECT_EQ(button->getName(), "loginButton");
    EXPECT_EQ(button->getSkin().pictureBase(), "logoutButton");
    EXPECT_EQ(menu::ImageButton::make(context, menu::skins::retryButton)->getName(), "retryButton");
}
