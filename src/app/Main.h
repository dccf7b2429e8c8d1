// Main: the application object. It owns the navigator, reads the sound options, opens every
// sound file and is the one place through which screens and game pieces play music and effects.
// Made once per run by the runtime (or a test harness); main thread only (checked).
#pragma once
#include "online/Online.h"
#include "online/ScoreOutbox.h"
#include "platform/Audio.h"
#include "platform/Events.h"
#include "ui/Context.h"
#include "ui/Navigator.h"
#include "views/HostedGame.h"
#include "views/RecordSync.h"
#include "views/ScreenHost.h"

#include <array>
#include <map>
#include <string>

namespace platform {
struct Services;
}

namespace app {

class Main final : public platform::AppDelegate, public views::ScreenHost {
public:
    static constexpr int launchMinimumMs = 2000;  // the launch picture stays at least this long
    static constexpr int layoutDpi = 160;
    static constexpr int musicLoops = 999;
    static const std::array<const char*, 13> effectNames;

    explicit Main(platform::Services& services);
    ~Main() override;

    // The start-up steps: idle mode, options, sound addresses, opening the sounds, menu music.
    void start();
    // Pushes the first screen, SplashView, once the launch picture has had its time.
    void showFirstScreen();

    void playMusic(bool game = false) override;
    void stopMusic() override;
    void playSound(const std::string& name) override;
    void enableMusic() override;
    void disableMusic() override;
    void enableSound() override;
    void disableSound() override;

    bool isIOS() const;
    bool musicOn() const { return musicEnabled; }
    bool soundOn() const { return soundEnabled; }
    bool musicPlaying() const { return isPlaying; }
    // The address a sound was opened from: "menuMusic", "gameMusic" or an effect name.
    std::string soundAddress(const std::string& sound) const;

    platform::Services& services() override { return platformServices; }
    ui::Navigator& navigator() override { return screens; }
    const ui::Context& uiContext() const override { return layoutContext; }
    // Facebook, reachability and score submission, as the screens use them; tests replace parts.
    online::Online& online() override { return outside; }
    // Tests: the kept submissions, and the merge of the player's records with the service's.
    online::ScoreOutbox& scoreOutbox() { return *outbox; }
    const views::RecordSync& recordSync() const { return records; }
    // Makes the play the game screen hosts; tests may put a scripted play in its place.
    views::GameMaker& gameMaker() override { return makeGame; }
    // Whether the application has the system's focus (false between a focus loss and its return).
    bool focused() const override { return hasFocus; }
    void onInvocation(std::function<void(const std::string&)> handler) override { invocation = std::move(handler); }

    // platform::AppDelegate: the loop's calls, forwarded to the current screen.
    void onPointer(const platform::PointerEvent& event) override;
    void onBackKey() override;
    void onKey(const std::string& keyName) override;
    void onFocus(bool gained) override;
    void onInvoke(const std::string& address) override;
    void update() override;
    void draw(platform::Graphics& graphics) override;
    bool animating() const override;
    // A slide under way, or a current screen that holds a play or a film, keeps the stage.
    bool keepsStage() const override;
    bool takeChanged() override;

private:
    void writeOption(const char* key, bool value);

    platform::Services& platformServices;
    ui::Context layoutContext;
    online::Online outside;
    std::unique_ptr<online::ScoreOutbox> outbox;            // made with outside's Facebook client
    views::RecordSync records{platformServices, outside};   // after outside, which it uses
    views::GameMaker makeGame;
    bool hasFocus = true;
    std::function<void(const std::string&)> invocation;
    ui::Navigator screens;                      // last: its screens use everything above
    bool musicEnabled = true;
    bool soundEnabled = true;
    bool isPlaying = false;
    platform::Playback musicChannel;            // idle until the first track starts
    platform::Sound menuMusic;
    platform::Sound gameMusic;
    std::map<std::string, platform::Sound> effects;
    std::map<std::string, std::string> addresses;  // sound -> address it was opened from
};

} // namespace app
