// SplashView: the first screen after the launch picture.
#pragma once
#include "ui/Screen.h"

class Main;

namespace views {

class SplashView : public ui::Screen {
public:
    explicit SplashView(Main& main) : main(main) {}
    std::string viewName() const override { return "SplashView"; }
    void draw(platform::Graphics& graphics) override;

private:
    Main& main;
};

} // namespace views
