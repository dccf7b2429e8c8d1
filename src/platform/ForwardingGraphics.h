// ForwardingGraphics: a Graphics that hands every call to another one. A Graphics that changes a
// little of what another does (draws it fitted into part of the stage, notes what is filled)
// derives from it and overrides only that.
#pragma once
#include "platform/Graphics.h"

namespace platform {

// Calls pass straight through with their arguments and results unchanged, so pictures and fonts
// come from the target and live by its lifetime, not the wrapper's. Overrides in a derived class
// see calls made on the wrapper; what the target calls on itself does not come back here.
// drawStandIn is not virtual and is not forwarded: it runs on the wrapper and reaches the target
// through fillRect, strokeRect and drawLine, so overriding those changes it too.
class ForwardingGraphics : public Graphics {
public:
    explicit ForwardingGraphics(Graphics& target) : target(target) {}

    const std::string& assetDir() const override { return target.assetDir(); }
    ImagePtr loadImage(const std::string& assetPath) override { return target.loadImage(assetPath); }
    FontPtr loadFont(const std::string& assetPath, int pixelSize) override {
        return target.loadFont(assetPath, pixelSize);
    }
    ImagePtr makeText(const Font& font, const std::string& utf8, Color color) override {
        return target.makeText(font, utf8, color);
    }
    PointF measureText(const Font& font, const std::string& utf8) const override {
        return target.measureText(font, utf8);
    }
    ImagePtr makeImage(int width, int height, const std::vector<std::uint32_t>& rgba) override {
        return target.makeImage(width, height, rgba);
    }
    // This and the next three have defaults in Graphics that return nullptr or false, so leaving
    // out a forward would still compile, but the wrapper would then fail to make such pictures.
    std::shared_ptr<const DecodedImage> decodePixels(const std::string& bytes, int maxSide) const override {
        return target.decodePixels(bytes, maxSide);
    }
    ImagePtr imageFrom(const DecodedImage& decoded) override { return target.imageFrom(decoded); }
    ImagePtr makeStreamingImage(int width, int height) override { return target.makeStreamingImage(width, height); }
    bool writePixels(const Image& image, const std::function<bool(void* pixels, int pitch)>& write) override {
        return target.writePixels(image, write);
    }
    int width() const override { return target.width(); }
    int height() const override { return target.height(); }
    void clear(Color color) override { target.clear(color); }
    using Graphics::drawImage;
    // The short overload ends in this one, so overriding this catches both. Declaring it hides the
    // base's overloads, hence the using line.
    void drawImage(const Image& image, RectF source, RectF destination, const DrawOptions& options) override {
        target.drawImage(image, source, destination, options);
    }
    void fillRect(RectF rect, Color color) override { target.fillRect(rect, color); }
    void strokeRect(RectF rect, Color color) override { target.strokeRect(rect, color); }
    void drawLine(PointF from, PointF to, Color color) override { target.drawLine(from, to, color); }
    void drawPolyline(const std::vector<PointF>& points, bool closed, Color color) override {
        target.drawPolyline(points, closed, color);
    }
    void fillTriangles(const std::vector<PointF>& vertices, Color color) override {
        target.fillTriangles(vertices, color);
    }
    // The clip passes on in the caller's coordinates, so a derived class that moves or scales
    // drawing has to convert it as well.
    void setClip(std::optional<RectF> clip) override { target.setClip(clip); }
    void present() override { target.present(); }
    bool saveScreenshot(const std::string& path) override { return target.saveScreenshot(path); }

protected:
    // Not owned: it has to outlive this object.
    Graphics& target;
};

} // namespace platform
