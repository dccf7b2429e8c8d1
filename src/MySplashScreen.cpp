/*
 * Fills the screen with the background colour and centres the picture for the given dpi on it,
 * unscaled; without a picture the colour alone shows.
 */
#include "MySplashScreen.h"

#include <string>

MySplashScreen::MySplashScreen(platform::Graphics& graphics, int dpi)
    : picture(graphics.loadImage("images/brackenfold" + std::to_string(dpi) + ".png")) {}

void MySplashScreen::draw(platform::Graphics& graphics) const {
    graphics.clear(platform::Color::rgb(background));
    if (!picture) return;
    const float w = float(picture->width()), h = float(picture->height());
    graphics.drawImage(*picture, {(float(graphics.width()) - w) / 2, (float(graphics.height()) - h) / 2, w, h});
}
