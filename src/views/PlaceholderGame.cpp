/*
 * Draws a plain field of the stage's size with one centred caption, while the update, pause, reset
 * and destroy calls do nothing. The maker and each game it creates hold the UI context by
 * reference, so the context must outlive them; the spec is copied.
 */
#include "views/PlaceholderGame.h"

#include <cmath>
#include <string>

namespace views {
namespace {

class PlaceholderGame final : public HostedGame {
public:
    PlaceholderGame(const ui::Context& context, const GameSpec& spec) : ui(context), spec(spec) {}

    float width() const override { return float(spec.stageWidth); }
    float height() const override { return float(spec.stageHeight); }
    void drawAt(platform::Graphics& graphics, platform::PointF corner) override {
        graphics.fillRect({corner.x, corner.y, width(), height()}, platform::Color::rgb(0x9BD19B));
        // The size follows the UI scale: 1.5 gives 30. Without a font the field is drawn alone.
        const auto font = graphics.loadFont(ui::markerFont, int(std::lround(20 * ui.scale())));
        if (!font) return;
        // Made on the first draw and kept, as the spec never changes; if making it fails, the next
        // draw tries again.
        if (!caption)
            caption = graphics.makeText(*font, "Level " + std::to_string(spec.level) + ", nut type " +
                                                   std::to_string(spec.nutType), platform::Color::rgb(0x233223));
        // Rounded to whole pixels: a caption 301 wide on an 800 stage starts 250 in, not 249.5.
        if (caption)
            graphics.drawImage(*caption, {corner.x + std::round((width() - float(caption->width())) / 2),
                                          corner.y + std::round((height() - float(caption->height())) / 2),
                                          float(caption->width()), float(caption->height())});
    }
    void update() override {}
    void togglePause(bool) override {}
    void doReset() override {}
    void finishDestroy() override {}
    void menuDestroy() override {}

private:
    const ui::Context& ui;
    GameSpec spec;
    platform::ImagePtr caption;
};

} // namespace

GameMaker placeholderGameMaker(const ui::Context& context) {
    return [&context](GameHost&, const GameSpec& spec) -> std::unique_ptr<HostedGame> {
        return std::make_unique<PlaceholderGame>(context, spec);
    };
}

} // namespace views
