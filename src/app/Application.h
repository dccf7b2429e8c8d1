// Application: what the runtime runs. It shows the launch picture at once, makes and starts Main,
// keeps the picture up for at least Main::launchMinimumMs, then shows Main's first screen and
// hands every event to Main.
#pragma once
#include "app/Main.h"
#include "app/MySplashScreen.h"
#include "platform/Events.h"

#include <memory>

namespace platform {
struct Services;
}

namespace app {

class Application : public platform::AppDelegate {
public:
    explicit Application(platform::Services& services);
    ~Application() override;

    Main* main() { return app.get(); }      // null until the first turn has drawn the launch picture
    bool launching() const { return !launched; }

    void onPointer(const platform::PointerEvent& event) override;
    void onBackKey() override;
    void onFocus(bool gained) override;
    void onBackground(bool entered) override;
    void onKey(const std::string& keyName) override;
    void onInvoke(const std::string& address) override;
    void update() override;
    void draw(platform::Graphics& graphics) override;
    bool wantsQuit() const override;
    bool animating() const override;
    bool takeChanged() override;
    bool keepsStage() const override;

private:
    platform::Services& services;
    MySplashScreen launchPicture;
    std::unique_ptr<Main> app;
    double launchStartMs;
    bool drewLaunchPicture = false;
    bool launched = false;
};

} // namespace app
