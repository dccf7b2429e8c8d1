/*
 * Connects the screens to the platform: it sets up the online services, loads the sound options
 * and files, and passes input, updates and drawing to the navigator. Construction only wires the
 * parts together; start() then reads the options and opens the sounds, and showFirstScreen()
 * pushes the first screen, so start() has to come before it. Three members hold the music state:
 * musicEnabled is the player's choice, isPlaying says that a track was started and not stopped
 * since, and musicChannel is that track.
 */
#include "app/Main.h"

#include "online/GraphFacebookClient.h"
#include "platform/Contract.h"
#include "platform/CredentialStore.h"
#include "platform/Services.h"
#include "platform/Window.h"
#include "views/SplashView.h"

#include <algorithm>

namespace app {

// These names are at once the file names under Sound/, the keys of effects and addresses, and what
// playSound() takes, so a renamed entry needs its file and its callers changed too.
const std::array<const char*, 13> Main::effectNames = {
    "buttonpress", "crack1", "crack2", "crack3", "drop1", "drop2", "explode1",
    "seesaw1", "seesaw2", "seesaw3", "spinner1", "success", "fail",
};

namespace {
constexpr const char* musicOption = "options_music";
constexpr const char* soundOption = "options_sfx";
} // namespace

Main::Main(platform::Services& services)
    : platformServices(services), layoutContext{services.graphics, services.display, services.clock},
      screens(services.clock) {
    QUILLABY_EXPECT_MAIN_THREAD();
    outside.facebook = std::make_unique<online::GraphFacebookClient>(services);
    // The choice is made at each call, not here: without an HTTP client the offline monitor is
    // returned, and it reports the address unreachable.
    outside.makeMonitor = [&services]() -> std::unique_ptr<online::NetworkMonitor> {
        if (!services.http) return std::make_unique<online::OfflineNetworkMonitor>(services.completions);
        return std::make_unique<online::HeadRequestMonitor>(*services.http);
    };
    // The session's token, which may be one the credential store does not keep, else the stored one.
    outbox = std::make_unique<online::ScoreOutbox>(services, [this, &services] {
        // Looked up anew whenever the outbox asks for a token; with neither a session nor a stored
        // token the answer is an empty string.
        if (const auto session = outside.facebook ? outside.facebook->session() : std::nullopt) return session->accessToken;
        const auto stored = services.credentials.read();
        return stored ? stored->token : std::string{};
    });
    outside.submitScore = [this](const online::ScoreSubmission& score) { outbox->submit(score); };
    outside.scoreWaiting = [this](const std::string& uid, int nutType, int level) { return outbox->waiting(uid, nutType, level); };
    outside.followRecords = [this] {
        outbox->flush();   // what was kept while offline is sent first
        records.start();
    };
    makeGame = views::playGameMaker(*this);
}

Main::~Main() {
    stopMusic();
}

bool Main::isIOS() const { return platformServices.display.isIOS(); }

void Main::start() {
    QUILLABY_EXPECT_MAIN_THREAD();
    auto& services = platformServices;
    if (services.window) services.window->setIdleMode(platform::IdleMode::Normal);

    {
        auto store = services.store.open();
        // A stored value replaces the default; a missing one is written, so that both keys exist
        // after the first start.
        if (auto music = store.readBool(musicOption)) musicEnabled = *music; else store.write(musicOption, musicEnabled);
        if (auto sound = store.readBool(soundOption)) soundEnabled = *sound; else store.write(soundOption, soundEnabled);
        store.flush();
    }

    std::vector<std::string> names = {"menuMusic", "gameMusic"};
    names.insert(names.end(), effectNames.begin(), effectNames.end());
    for (const auto& name : names) {
        const std::string relative = "Sound/" + name + ".mp3";
        // On iOS the bundle address is resolved to the file's native path, then made a file address.
        addresses[name] = isIOS() ? platform::fileAddress(platform::bundleNativePath(
                                        services.graphics.assetDir(), "app:/" + relative))
                                  : relative;
    }
    menuMusic = services.audio.openMusic(addresses["menuMusic"]);
    gameMusic = services.audio.openMusic(addresses["gameMusic"]);
    for (const char* name : effectNames) effects[name] = services.audio.openEffect(addresses[name]);

    if (musicEnabled) playMusic(false);
}

void Main::showFirstScreen() {
    screens.push(views::SplashView::factory(*this), ui::Transition::none());
}

void Main::playMusic(bool game) {
    // A track already playing is left alone, so a change from menu to game music needs stopMusic()
    // first; playMusic(true) during the menu track does nothing.
    if (isPlaying || !musicEnabled) return;
    musicChannel = platformServices.audio.playMusic(game ? gameMusic : menuMusic, musicLoops);
    isPlaying = true;
}

void Main::stopMusic() {
    platformServices.audio.stop(musicChannel);
    musicChannel = {};
    // Without this, playMusic() would return early from then on.
    isPlaying = false;
}

void Main::playSound(const std::string& name) {
    if (!soundEnabled) return;
    const auto effect = effects.find(name);
    // An unknown name makes no sound and no error, as does any name before start() has filled
    // effects.
    if (effect == effects.end()) return;
    platformServices.audio.playEffect(effect->second);
}

void Main::writeOption(const char* key, bool value) {
    auto store = platformServices.store.open();
    store.write(key, value);
    store.flush();
}

void Main::enableMusic() {
    musicEnabled = true;
    writeOption(musicOption, true);
    // Asks for the menu track whatever screen is shown; a track already playing goes on instead.
    playMusic(false);
}

void Main::disableMusic() {
    musicEnabled = false;
    writeOption(musicOption, false);
    stopMusic();
}

void Main::enableSound() {
    soundEnabled = true;
    writeOption(soundOption, true);
}

void Main::disableSound() {
    soundEnabled = false;
    writeOption(soundOption, false);
}

// An unknown sound, or any sound before start(), gives an empty string.
std::string Main::soundAddress(const std::string& sound) const {
    const auto found = addresses.find(sound);
    return found == addresses.end() ? std::string() : found->second;
}

void Main::onPointer(const platform::PointerEvent& event) { screens.onPointer(event); }

void Main::onBackKey() { screens.onBackKey(); }

void Main::onKey(const std::string& keyName) { screens.onKey(keyName); }

void Main::onFocus(bool gained) {
    hasFocus = gained;
    screens.onFocus(gained);
}

void Main::onInvoke(const std::string& address) {
    // A copy: the handler may withdraw itself (its screen leaves) while it runs.
    if (auto handler = invocation) handler(address);
}

void Main::update() { screens.update(); }

bool Main::animating() const { return screens.animating(); }

bool Main::keepsStage() const {
    // The navigator has no screen before showFirstScreen(), hence the null check below.
    const ui::Screen* shown = screens.current();
    return screens.sliding() || (shown && shown->keepsStage());
}

bool Main::takeChanged() { return screens.takeChanged(); }

void Main::draw(platform::Graphics& graphics) {
    // The same green as MySplashScreen::background, so the ground keeps its colour when the launch
    // picture gives way; change both together.
    graphics.clear(platform::Color::rgb(0x9BD19B));
    screens.draw(graphics);
}

} // namespace app
