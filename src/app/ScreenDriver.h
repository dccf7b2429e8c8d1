// ScreenDriver: drives the whole game the way a player would, from the launch picture on, on the
// manual clock: turns of the loop, pointer presses on named elements, the back key, focus changes,
// writes to the local store, and reads of what the screens show and what was heard. The --script
// command and the screen tests both go through it. Main thread only (checked).
#pragma once
#include "platform/Events.h"
#include "play/Replay.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Runtime;
}
namespace ui {
class Component;
class Screen;
} // namespace ui

namespace app {

class Application;
class Main;

class ScreenDriver {
public:
    // A value for the local store, as a script writes it.
    struct StoreValue {
        enum class Kind { Absent, Boolean, Number, Text } kind = Kind::Absent;
        bool boolean = false;
        double number = 0;
        std::string text;
    };

    ScreenDriver(platform::Runtime& runtime, Application& application);
    platform::Runtime& loopRuntime() { return runtime; }
    // A key as the window delivers it, by name ("Tab", "Return"), then one turn.
    void key(const std::string& keyName);

    Main* main();                  // nullptr while the launch picture shows
    ui::Screen* screen();          // the navigator's current screen, also while its slide runs
    std::string viewName();        // "" before the first screen
    std::string state();

    void turn(int turns = 1);      // turns of the loop, each 1/30 s of the manual clock
    void wait(double ms);          // turns until that much time has passed
    // Turns until the screen NAME is current (in wantedState, unless that is empty) and its slide
    // in has ended (it answers input), for at most ms; false when it never was.
    bool awaitScreen(const std::string& name, const std::string& wantedState, double ms);
    // The element by its name, else the picture button whose skin has that picture base.
    ui::Component* find(const std::string& name);

    // Input. Each returns false, with the reason in error(), when the element is not there.
    bool tap(const std::string& name);     // down and up over the element's centre
    bool press(const std::string& name);   // down only
    void release();                        // up where the last press went down
    void pointer(platform::PointerEvent::Phase phase, float layoutX, float layoutY);
    void back();
    void focus(bool gained);
    void invoke(const std::string& address);   // the application is invoked with an address

    void store(const std::string& key, const StoreValue& value);
    // "true", "false", the shortest text of a number, the text in quotes, or "absent".
    std::string readStore(const std::string& key);
    // The effects started since the last call, by sound name.
    std::vector<std::string> takeSounds();
    std::string music();           // "menu", "game" or "none": the track playing now
    // The addresses opened in the system browser since the last call.
    std::vector<std::string> takeOpened();
    std::string video();           // "playing", "paused" (or at its end) or "none": the film
    bool screenshot(const std::string& path);

    // Waits for the game screen's play, restarts it with the replay's seed and feeds it the
    // replay's pointer events by the play's own update number, until the play ends.
    bool play(const play::Replay& replay);

    const std::string& error() const { return lastError; }

private:
    platform::Runtime& runtime;
    Application& app;
    void deliver(const std::function<void()>& event);
    platform::PointerEvent lastPress{platform::PointerEvent::Phase::Up, 0, 0};
    std::size_t soundsSeen = 0;
    std::size_t openedSeen = 0;
    std::string lastError;
};

} // namespace app
