#include "views/SplashView.h"

#include "platform/Graphics.h"

namespace views {

void SplashView::draw(platform::Graphics& graphics) { graphics.clear(platform::Color::rgb(0x9BD19B)); }

} // namespace views
