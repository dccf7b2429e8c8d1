/*
 * Shows a centred logo on a filled backdrop, and on activation starts the music and a wait whose
 * callback pushes the sign-in screen.
 */
#include "views/SplashView.h"

#include "platform/Services.h"
#include "views/LoginView.h"

namespace views {

ui::ScreenFactory SplashView::factory(ScreenHost& main) {
    return [&main] { return std::make_unique<SplashView>(main); };
}

SplashView::SplashView(ScreenHost& main) : BaseView(main, "SplashView") {
    auto& backdrop = root().add(std::make_unique<ui::Group>());
    backdrop.constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    backdrop.setFill(platform::Color::rgb(0xFBF6E9));
    addPicture(root(), "corvynLogo", "corvynLogo").centred();
}

void SplashView::activate() {
    app.resumeMusic();
    myTransition.durationMs = 0;
    auto& timers = services().timers;
    // Each activation starts the wait afresh, and the callback empties the member before pushing,
    // so no spent timer stays in it.
    timer = platform::ScopedTimer(timers, timers.after(showMs, [this] {
        timer = {};
        navigator().push(LoginView::factory(app), myTransition);
    }));
}

} // namespace views
