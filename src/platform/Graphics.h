// Graphics: drawing for everything above the platform, as an interface that needs no SDL: the
// window's renderer implements it (SdlGraphics), and a play run without a window may draw into one
// that keeps nothing. Pictures are loaded by asset path ("images/nut160.png") and cached; fonts by
// asset path and pixel size. Coordinates are stage pixels. The window's Graphics is the main
// thread's alone (SdlGraphics checks every call but decodePixels); a blind one may serve any one thread.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Color {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    static constexpr Color rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
        return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), alpha};
    }
};

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;
};

struct PointF {
    float x = 0, y = 0;
};

// A picture made by a Graphics. Owned through ImagePtr; valid while its Graphics lives.
class Image {
public:
    Image(int width, int height) : w(width), h(height) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image() = default;
    int width() const { return w; }
    int height() const { return h; }

private:
    int w, h;
};
using ImagePtr = std::shared_ptr<const Image>;

// A font at one pixel size, opened by a Graphics.
class Font {
public:
    explicit Font(int lineHeight) : height(lineHeight) {}
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    virtual ~Font() = default;
    int lineHeight() const { return height; }   // pixels from one line's top to the next one's

private:
    int height;
};
using FontPtr = std::shared_ptr<const Font>;

struct DrawOptions {
    double angleDegrees = 0;                  // clockwise, about the destination's centre
    Color tint{};                             // multiplies the picture's colours and alpha
    bool flipHorizontal = false;
    bool smooth = false;                      // filter a turned picture (accelerated renderers only)
};

// Pixels decoded off the main thread, owned by whoever holds them; what is inside is the
// Graphics' own business.
class DecodedImage {
public:
    virtual ~DecodedImage() = default;
};

class Graphics {
public:
    virtual ~Graphics() = default;

    virtual const std::string& assetDir() const = 0;
    // Cached by path; nullptr (logged once) when the file is missing or unreadable.
    virtual ImagePtr loadImage(const std::string& assetPath) = 0;
    virtual FontPtr loadFont(const std::string& assetPath, int pixelSize) = 0;
    // A new picture of one line of text; nullptr for empty text or a failure.
    virtual ImagePtr makeText(const Font& font, const std::string& utf8, Color color) = 0;
    // Text width and height in pixels without making a picture.
    virtual PointF measureText(const Font& font, const std::string& utf8) const = 0;
    // A picture from RGBA pixels (row-major, 4 bytes a pixel), for generated art and tests.
    virtual ImagePtr makeImage(int width, int height, const std::vector<std::uint32_t>& rgba) = 0;
    // The pixels of a PNG or JPEG file (a download), decoded on any thread, for imageFrom on the
    // main thread. nullptr when the bytes are not one, or when the file's header declares more
    // than maxSide pixels a side (checked before anything is allocated for the pixels); always
    // nullptr for a Graphics that keeps no pictures.
    virtual std::shared_ptr<const DecodedImage> decodePixels(const std::string& /*bytes*/, int /*maxSide*/) const {
        return nullptr;
    }
    // A picture of decoded pixels, on the main thread; not cached.
    virtual ImagePtr imageFrom(const DecodedImage& /*decoded*/) { return nullptr; }
    // A picture whose pixels are rewritten often (a video's frames): 32 bits a pixel, blue in the
    // lowest byte, the top byte unused; opaque. nullptr on failure (or where nothing is kept).
    virtual ImagePtr makeStreamingImage(int /*width*/, int /*height*/) { return nullptr; }
    // Hands a streaming picture's pixels to `write` (pointer, bytes a row) and uploads what it
    // wrote; returns what `write` returned, false when the pixels could not be had.
    virtual bool writePixels(const Image& /*image*/, const std::function<bool(void* pixels, int pitch)>& /*write*/) {
        return false;
    }

    virtual int width() const = 0;            // output size in pixels
    virtual int height() const = 0;
    virtual void clear(Color color) = 0;
    virtual void drawImage(const Image& image, RectF source, RectF destination, const DrawOptions& options = {}) = 0;
    void drawImage(const Image& image, RectF destination, const DrawOptions& options = {}) {
        drawImage(image, {0, 0, float(image.width()), float(image.height())}, destination, options);
    }
    virtual void fillRect(RectF rect, Color color) = 0;
    virtual void strokeRect(RectF rect, Color color) = 0;
    virtual void drawLine(PointF from, PointF to, Color color) = 0;
    virtual void drawPolyline(const std::vector<PointF>& points, bool closed, Color color) = 0;
    virtual void fillTriangles(const std::vector<PointF>& vertices, Color color) = 0;   // three vertices each
    virtual void setClip(std::optional<RectF> clip) = 0;
    virtual void present() = 0;
    // What stands in for a picture that could not be loaded: a crossed, outlined box filling
    // `rect`, plain to see so a broken install shows where its gaps are.
    void drawStandIn(RectF rect, float opacity = 1) {
        const auto alpha = [opacity](int a) { return std::uint8_t(std::clamp(opacity, 0.0f, 1.0f) * float(a)); };
        fillRect(rect, Color::rgb(0xD8D0C8, alpha(220)));
        const Color ink = Color::rgb(0xC0287A, alpha(255));
        strokeRect(rect, ink);
        strokeRect({rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2}, ink);
        drawLine({rect.x, rect.y}, {rect.x + rect.w, rect.y + rect.h}, ink);
        drawLine({rect.x + rect.w, rect.y}, {rect.x, rect.y + rect.h}, ink);
    }
    // Saves what has been drawn since the last present() (or the last frame) as PNG.
    virtual bool saveScreenshot(const std::string& path) = 0;
};

} // namespace platform
