// ScreenHost: what the screens ask of the application that shows them: its services, the
// navigator and layout context, music and effects, the sound options, the ways out (Online), the
// maker of the play and whether the application has the focus. app::Main implements it; the
// screens never see Main itself.
#pragma once
#include "online/Online.h"
#include "play/Sounds.h"
#include "ui/Context.h"
#include "ui/Navigator.h"
#include "views/HostedGame.h"

#include <functional>
#include <string>

namespace platform {
struct Services;
}

namespace views {

class ScreenHost {
public:
    virtual ~ScreenHost() = default;

    virtual platform::Services& services() = 0;
    virtual ui::Navigator& navigator() = 0;
    virtual const ui::Context& uiContext() const = 0;
    // Facebook, reachability and score submission; tests replace parts.
    virtual online::Online& online() = 0;
    // Makes the play the game screen hosts; tests may put a scripted play in its place.
    virtual GameMaker& gameMaker() = 0;
    // Whether the application has the system's focus (false between a focus loss and its return).
    virtual bool focused() const = 0;
    // The application's invocation events (an address that opened the game, as the Facebook app
    // returns): the one handler replaces any earlier one; an empty handler withdraws it.
    virtual void onInvocation(std::function<void(const std::string& address)> handler) = 0;

    // Menu music, or the game's music when game is true; stopMusic silences either.
    virtual void playMusic(bool game = false) = 0;
    void resumeMusic(bool game = false) { playMusic(game); }
    virtual void stopMusic() = 0;
    virtual void playSound(const std::string& name) = 0;
    virtual void enableMusic() = 0;
    virtual void disableMusic() = 0;
    virtual void enableSound() = 0;
    virtual void disableSound() = 0;
};

// A play's sounds through the host's effects, so that the sound option holds for them.
class HostSounds final : public play::Sounds {
public:
    explicit HostSounds(ScreenHost& host) : host(host) {}
    void playSound(const std::string& name) override { host.playSound(name); }

private:
    ScreenHost& host;
};

} // namespace views
