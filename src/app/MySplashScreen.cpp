/*
 * Draws a still picture in the middle of a plain colour. The dpi picks the file, so 240 loads
 * images/brackenfold240.png; a null picture leaves just the colour.
 */
#include "app/MySplashScreen.h"

#include <string>

namespace app {

MySplashScreen::MySplashScreen(platform::Graphics& graphics, int dpi)
    : picture(graphics.loadImage("images/brackenfold" + std::to_string(dpi) + ".png")) {}

void MySplashScreen::draw(platform::Graphics& graphics) const {
    graphics.clear(platform::Color::rgb(background));
    if (!picture) return;
    const float w = float(picture->width()), h = float(picture->height());
    graphics.drawImage(*picture, {(float(graphics.width()) - w) / 2, (float(graphics.height()) - h) / 2, w, h});
}

} // namespace app
