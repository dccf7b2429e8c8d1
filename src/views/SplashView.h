// SplashView: the first screen, the studio's logo for 4000 ms; then the sign-in screen replaces
// it without a visible slide. It stays at the bottom of the navigator's stack.
#pragma once
#include "platform/Timers.h"
#include "views/BaseView.h"

namespace views {

class SplashView : public BaseView {
public:
    static constexpr int showMs = 4000;
    static ui::ScreenFactory factory(ScreenHost& main);

    explicit SplashView(ScreenHost& main);
    void activate() override;

private:
    platform::ScopedTimer timer;
};

} // namespace views
