// SdlGraphics: Graphics over SDL's renderer, with SDL_image for pictures and SDL_ttf for text.
// Made by the Window for its renderer.
#pragma once
#include "platform/Graphics.h"

#include <map>
#include <string>
#include <utility>

namespace platform {

// Implements Graphics on one borrowed renderer, so callers draw, measure text and make images
// through the interface without meeting an SDL type. The renderer is held as a plain void*, and
// this header includes nothing from SDL. Pictures and fonts sit in two maps that last as long as
// the object.
class SdlGraphics final : public Graphics {
public:
    // renderer is an SDL_Renderer*, owned by the caller (the Window) and outliving this object.
    SdlGraphics(void* renderer, std::string assetDir);
    ~SdlGraphics() override;
    SdlGraphics(const SdlGraphics&) = delete;
    SdlGraphics& operator=(const SdlGraphics&) = delete;

    const std::string& assetDir() const override { return assets; }
    ImagePtr loadImage(const std::string& assetPath) override;
    FontPtr loadFont(const std::string& assetPath, int pixelSize) override;
    ImagePtr makeText(const Font& font, const std::string& utf8, Color color) override;
    PointF measureText(const Font& font, const std::string& utf8) const override;
    ImagePtr makeImage(int width, int height, const std::vector<std::uint32_t>& rgba) override;
    std::shared_ptr<const DecodedImage> decodePixels(const std::string& bytes, int maxSide) const override;
    ImagePtr imageFrom(const DecodedImage& decoded) override;
    ImagePtr makeStreamingImage(int width, int height) override;
    // VideoDisplay::upload passes a callback that renders a film frame straight into pixels, with
    // pitch as the byte stride of a row; when this returns false it counts no new frame.
    bool writePixels(const Image& image, const std::function<bool(void* pixels, int pitch)>& write) override;

    int width() const override;
    int height() const override;
    void clear(Color color) override;
    using Graphics::drawImage;
    // Declaring this overload would hide the base's other drawImage overloads from callers holding
    // an SdlGraphics, hence the using declaration above.
    void drawImage(const Image& image, RectF source, RectF destination, const DrawOptions& options = {}) override;
    void fillRect(RectF rect, Color color) override;
    void strokeRect(RectF rect, Color color) override;
    void drawLine(PointF from, PointF to, Color color) override;
    void drawPolyline(const std::vector<PointF>& points, bool closed, Color color) override;
    void fillTriangles(const std::vector<PointF>& vertices, Color color) override;
    void setClip(std::optional<RectF> clip) override;
    void present() override;
    bool saveScreenshot(const std::string& path) override;
    std::size_t cachedImageCount() const { return images.size(); }

private:
    void* renderer;
    std::string assets;
    bool filtersCheaply = false;             // an accelerated renderer: smoothing costs nothing
    std::map<std::string, ImagePtr> images;
    // String and number form the key together: the same string with 12 and with 16 makes two
    // entries.
    std::map<std::pair<std::string, int>, FontPtr> fonts;
};

} // namespace platform
