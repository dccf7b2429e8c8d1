// BlindGraphics: Graphics that draws nothing and has no pictures or fonts. The pieces' bodies and
// the play's rules never read a picture, so a play goes the same way without them: what plays a
// replay without a window (the replay run, a ghost) runs its Game on one.
#pragma once
#include "platform/Graphics.h"

#include <string>
#include <vector>

namespace play {

class BlindGraphics final : public platform::Graphics {
public:
    BlindGraphics(int width, int height) : w(width), h(height) {}
    const std::string& assetDir() const override { return noFolder; }
    platform::ImagePtr loadImage(const std::string&) override { return nullptr; }
    platform::FontPtr loadFont(const std::string&, int) override { return nullptr; }
    platform::ImagePtr makeText(const platform::Font&, const std::string&, platform::Color) override { return nullptr; }
    platform::PointF measureText(const platform::Font& font, const std::string&) const override {
        return {0, float(font.lineHeight())};
    }
    platform::ImagePtr makeImage(int, int, const std::vector<std::uint32_t>&) override { return nullptr; }
    int width() const override { return w; }
    int height() const override { return h; }
    void clear(platform::Color) override {}
    using Graphics::drawImage;
    void drawImage(const platform::Image&, platform::RectF, platform::RectF, const platform::DrawOptions&) override {}
    void fillRect(platform::RectF, platform::Color) override {}
    void strokeRect(platform::RectF, platform::Color) override {}
    void drawLine(platform::PointF, platform::PointF, platform::Color) override {}
    void drawPolyline(const std::vector<platform::PointF>&, bool, platform::Color) override {}
    void fillTriangles(const std::vector<platform::PointF>&, platform::Color) override {}
    void setClip(std::optional<platform::RectF>) override {}
    void present() override {}
    bool saveScreenshot(const std::string&) override { return false; }

private:
    int w, h;
    std::string noFolder;
};

} // namespace play
