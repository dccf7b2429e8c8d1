#include "app/Application.h"

#include "platform/Services.h"

namespace app {

Application::Application(platform::Services& services)
    : services(services), launchPicture(services.graphics, services.display.dpi), launchStartMs(services.clock.nowMs()) {}

Application::~Application() = default;

void Application::update() {
    // Main is made after the launch picture's first frame, so the player sees it at once.
    if (!app && drewLaunchPicture) {
        app = std::make_unique<Main>(services);
        app->start();
    }
    if (app && !launched && services.clock.nowMs() - launchStartMs >= Main::launchMinimumMs) {
        launched = true;
        app->showFirstScreen();
    }
    if (launched) app->update();
}

void Application::draw(platform::Graphics& graphics) {
    if (!launched) {
        launchPicture.draw(graphics);
        drewLaunchPicture = true;
        return;
    }
    app->draw(graphics);
}

void Application::onPointer(const platform::PointerEvent& event) {
    if (launched) app->onPointer(event);
}

void Application::onBackKey() {
    if (launched) app->onBackKey();
}

void Application::onFocus(bool gained) {
    if (app) app->onFocus(gained);
}

void Application::onBackground(bool entered) {
    // Going to the background deactivates the application as a lost focus does.
    if (app) app->onFocus(!entered);
}

void Application::onKey(const std::string& keyName) {
    if (launched) app->onKey(keyName);
}

// The launch picture stands still, but its time is read from the clock on each update.
bool Application::animating() const { return !launched || app->animating(); }

bool Application::keepsStage() const { return launched && app->keepsStage(); }

bool Application::takeChanged() { return launched && app->takeChanged(); }

bool Application::wantsQuit() const { return app && app->wantsQuit(); }

void Application::onInvoke(const std::string& address) {
    if (launched) app->onInvoke(address);
}

} // namespace app
