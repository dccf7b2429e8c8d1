/*
 * Plays the part of a user for scripts: it finds elements on the current screen, sends presses and
 * keys to the application, and runs the loop until the screens have reacted. Input goes through
 * deliver(), which asks for a repaint; apart from key() the input methods run no turn, so a caller
 * follows them with turn(), wait() or awaitScreen(). find(), screenshot() and play() leave the
 * reason for a failure in lastError. takeSounds() and takeOpened() remember how far they have
 * read, so a call returns just what came since the one before.
 */
#include "app/ScreenDriver.h"

#include "app/Application.h"
#include "app/Main.h"
#include "platform/Contract.h"
#include "platform/DecimalText.h"
#include "menu/ImageButton.h"
#include "platform/Runtime.h"
#include "play/Game.h"
#include "play/ReplayRun.h"
#include "ui/Screen.h"
#include "views/GameView.h"

#include <cmath>
#include <functional>

namespace app {

namespace {

// Searches depth first and returns the first match in child order, so of two buttons with the same
// picture the earlier is found. A button that does not match is still searched if it is also a
// Group.
ui::Component* findButtonBySkin(ui::Component& element, const std::string& base) {
    if (auto* button = dynamic_cast<menu::ImageButton*>(&element))
        if (button->getSkin().pictureBase() == base) return button;
    if (auto* group = dynamic_cast<ui::Group*>(&element))
        for (const auto& child : group->children())
            if (ui::Component* found = findButtonBySkin(*child, base)) return found;
    return nullptr;
}

std::string numberText(double value) { return platform::shortestDecimal(value); }

} // namespace

ScreenDriver::ScreenDriver(platform::Runtime& runtime, Application& application) : runtime(runtime), app(application) {
    QUILLABY_EXPECT_MAIN_THREAD();
}

// Null during the launch picture even when Main exists already, because Application drops pointer,
// key and back input until that picture is gone.
Main* ScreenDriver::main() { return app.launching() ? nullptr : app.main(); }

ui::Screen* ScreenDriver::screen() {
    Main* game = main();
    return game ? game->navigator().current() : nullptr;
}

std::string ScreenDriver::viewName() {
    ui::Screen* current = screen();
    return current ? current->viewName() : std::string();
}

std::string ScreenDriver::state() {
    ui::Screen* current = screen();
    return current ? current->getState() : std::string();
}

void ScreenDriver::turn(int turns) {
    QUILLABY_EXPECT_MAIN_THREAD();
    for (int i = 0; i < turns; ++i) runtime.turn(app);
}

void ScreenDriver::wait(double ms) {
    auto& services = runtime.services();
    // The deadline is taken before the first turn. The 1e-6 below absorbs rounding: if a turn
    // moves the clock by 1000/30 ms, wait(100) takes three turns, and a sum such as 99.9999999
    // does not cause a fourth.
    const double until = services.clock.nowMs() + ms;
    // One turn at least, so that "wait 0" still lets posted replies arrive.
    do turn(); while (services.clock.nowMs() + 1e-6 < until);
    // The loop advances the clock after a turn: let what is due at this very moment (a timer, the
    // end of a slide) happen now, as the next turn would before it draws.
    services.timers.runDue();
    services.completions.drain();
    app.update();
}

bool ScreenDriver::awaitScreen(const std::string& name, const std::string& wantedState, double ms) {
    const double until = runtime.services().clock.nowMs() + ms;
    // Current and answering input: its slide in has ended.
    const auto arrived = [&] {
        Main* game = main();
        return viewName() == name && game && !game->navigator().sliding() && (wantedState.empty() || state() == wantedState);
    };
    while (!arrived()) {
        // The deadline is looked at only after arrived() has failed, so a screen that arrives on
        // the last turn still counts, and with ms 0 the present screen is checked once.
        if (runtime.services().clock.nowMs() >= until) return false;
        wait(0);
    }
    return true;
}

ui::Component* ScreenDriver::find(const std::string& name) {
    ui::Screen* current = screen();
    if (!current) {
        lastError = "no screen is shown yet";
        return nullptr;
    }
    if (ui::Component* found = current->find(name)) return found;
    if (ui::Component* found = findButtonBySkin(current->root(), name)) return found;
    lastError = "no element " + name + " on " + current->viewName();
    return nullptr;
}

bool ScreenDriver::press(const std::string& name) {
    ui::Component* element = find(name);
    if (!element) return false;
    const ui::PointF centre = screen()->stageCentre(*element);
    // Kept so that release() can lift the pointer where it went down.
    lastPress = {platform::PointerEvent::Phase::Down, centre.x, centre.y};
    deliver([&] { app.onPointer(lastPress); });
    return true;
}

bool ScreenDriver::tap(const std::string& name) {
    if (!press(name)) return false;
    release();
    return true;
}

void ScreenDriver::release() {
    deliver([&] { app.onPointer({platform::PointerEvent::Phase::Up, lastPress.x, lastPress.y}); });
}

// Layout units become stage pixels here: with a scale of 1.5, layout (100, 40) is sent as (150,
// 60). lastPress is replaced whatever the phase, so a later release() happens at the last point
// given.
void ScreenDriver::pointer(platform::PointerEvent::Phase phase, float layoutX, float layoutY) {
    const float scale = float(runtime.services().display.scale());
    lastPress = {phase, layoutX * scale, layoutY * scale};
    deliver([&] { app.onPointer(lastPress); });
}

void ScreenDriver::back() { deliver([&] { app.onBackKey(); }); }

void ScreenDriver::key(const std::string& keyName) {
    deliver([&] { app.onKey(keyName); });
    turn();
}

void ScreenDriver::focus(bool gained) { deliver([&] { app.onFocus(gained); }); }

void ScreenDriver::invoke(const std::string& address) { deliver([&] { app.onInvoke(address); }); }

void ScreenDriver::deliver(const std::function<void()>& event) {
    QUILLABY_EXPECT_MAIN_THREAD();
    event();
    runtime.window().requestRepaint();   // as the window does for every event it hands on
}


void ScreenDriver::store(const std::string& key, const StoreValue& value) {
    QUILLABY_EXPECT_MAIN_THREAD();
    auto session = runtime.services().store.open();
    switch (value.kind) {
    case StoreValue::Kind::Absent: session.clear(key); break;
    case StoreValue::Kind::Boolean: session.write(key, value.boolean); break;
    case StoreValue::Kind::Number: session.write(key, value.number); break;
    case StoreValue::Kind::Text: session.write(key, value.text); break;
    }
    session.flush();
}

// Types are tried in turn and text comes back in quotes, so the stored boolean true and the stored
// text true give different answers. has() tells a value of some other type from a missing key.
std::string ScreenDriver::readStore(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    auto session = runtime.services().store.open();
    if (auto boolean = session.readBool(key)) return *boolean ? "true" : "false";
    if (auto number = session.readReal(key)) return numberText(*number);
    if (auto text = session.readText(key)) return "\"" + *text + "\"";
    return session.has(key) ? "(a value of another type)" : "absent";
}

std::vector<std::string> ScreenDriver::takeSounds() {
    std::vector<std::string> started;
    Main* game = main();
    const auto history = runtime.services().audio.history();
    // soundsSeen is an index into the history, so this relies on the history only growing. Music
    // and events other than a start are skipped but still count as seen.
    for (std::size_t i = soundsSeen; i < history.size(); ++i) {
        const auto& event = history[i];
        if (event.music || event.kind != platform::Audio::Event::Kind::Started) continue;
        std::string name = event.address;
        if (game)
            for (const char* effect : Main::effectNames)
                if (game->soundAddress(effect) == event.address) name = effect;
        started.push_back(name);
    }
    soundsSeen = history.size();
    return started;
}

std::vector<std::string> ScreenDriver::takeOpened() {
    const platform::RecordingBrowser* browser = runtime.recordingBrowser();
    if (!browser) return {};
    std::vector<std::string> opened(browser->opened.begin() + std::ptrdiff_t(openedSeen), browser->opened.end());
    openedSeen = browser->opened.size();
    return opened;
}

std::string ScreenDriver::video() {
    const platform::Video& player = runtime.video();
    if (player.playingStreams() > 0) return "playing";
    return player.liveStreams() > 0 ? "paused" : "none";
}

std::string ScreenDriver::music() {
    Main* game = main();
    const auto history = runtime.services().audio.history();
    // The newest music event decides: a stop means none, and another kind names its track. Before
    // the first music event the answer is none as well.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (!it->music) continue;
        if (it->kind == platform::Audio::Event::Kind::Stopped) return "none";
        if (game && it->address == game->soundAddress("gameMusic")) return "game";
        if (game && it->address == game->soundAddress("menuMusic")) return "menu";
        return it->address;
    }
    return "none";
}

bool ScreenDriver::screenshot(const std::string& path) {
    auto& graphics = runtime.services().graphics;
    app.draw(graphics);
    // Saved between draw and present, so the file holds the frame just drawn.
    const bool saved = graphics.saveScreenshot(path);
    graphics.present();
    if (!saved) lastError = "cannot save " + path;
    return saved;
}

// Runs the replay on the play that the game screen hosts. It opens no level, so the caller has to
// bring that screen up first. True means that the screen has let go of that play.
bool ScreenDriver::play(const play::Replay& replay) {
    QUILLABY_EXPECT_MAIN_THREAD();
    const auto& display = runtime.services().display;
    if (replay.dpi != display.dpi || replay.stageWidth != display.stageWidth || replay.stageHeight != display.stageHeight) {
        // The same presses at another density or stage size land elsewhere in the level.
        lastError = "a replay recorded at " + std::to_string(replay.dpi) + " dpi on " + std::to_string(replay.stageWidth) +
                    "x" + std::to_string(replay.stageHeight) + ", not at " + std::to_string(display.dpi) + " dpi on " +
                    std::to_string(display.stageWidth) + "x" + std::to_string(display.stageHeight);
        return false;
    }
    // Asked again on each turn, since a turn may change the screen or replace its game, and a kept
    // pointer to the view could dangle.
    auto hostedGame = [this]() -> play::Game* {
        auto* view = dynamic_cast<views::GameView*>(screen());
        if (!view || !view->game()) return nullptr;
        return view->game()->realGame();
    };
    // The loading look takes 2 s; give the game screen a generous minute to show its play.
    for (int turns = 0; !hostedGame() && turns < 30 * 60; ++turns) turn();
    play::Game* game = hostedGame();
    if (!game) {
        lastError = "no play on the screen (" + viewName() + ", " + state() + ")";
        return false;
    }
    runtime.services().seed = replay.seed;
    // The seed is set before doReset(), so that it is in place when the play starts over, and the
    // replay is fed in last, to the engine of the restarted play.
    game->setSeed(replay.seed);
    game->doReset();
    play::feedReplay(game->engine(), replay);
    // A play ends when the game screen takes its game away; an hour of play time is the limit.
    for (int turns = 0; hostedGame() == game && turns < 30 * 3600; ++turns) turn();
    // The game may be destroyed once the screen has let it go, so the pointer is compared first
    // and used only while the screen still hosts it. The limit above is 30 * 3600 = 108000 turns.
    if (hostedGame() == game) {
        game->engine().beforeUpdate = nullptr;   // the replay is the caller's, and may go now
        lastError = "the play did not end";
        return false;
    }
    return true;
}

} // namespace app
