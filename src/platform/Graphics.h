// Graphics: drawing for everything above the platform, over SDL's renderer. Pictures are loaded
// by asset path ("images/nut160.png") and cached; fonts by asset path and pixel size.
// Main thread only. Coordinates are stage pixels.
#pragma once
#include <cstdint>
#include <map>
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

// A picture in the renderer. Owned through ImagePtr; valid while its Graphics lives.
class Image {
public:
    Image(void* texture, int width, int height) : texture(texture), w(width), h(height) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();
    int width() const { return w; }
    int height() const { return h; }
    void* native() const { return texture; }  // platform use only

private:
    void* texture;
    int w, h;
};
using ImagePtr = std::shared_ptr<const Image>;

class Font {
public:
    explicit Font(void* ttf) : ttf(ttf) {}
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();
    void* native() const { return ttf; }      // platform use only
    int lineHeight() const;

private:
    void* ttf;
};
using FontPtr = std::shared_ptr<const Font>;

struct DrawOptions {
    double angleDegrees = 0;                  // clockwise, about the destination's centre
    Color tint{};                             // multiplies the picture's colours and alpha
    bool flipHorizontal = false;
    bool smooth = false;                      // filter a turned picture (accelerated renderers only)
};

class Graphics {
public:
    // renderer is an SDL_Renderer*, owned by the caller (the Window) and outliving this object.
    Graphics(void* renderer, std::string assetDir);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    const std::string& assetDir() const { return assets; }
    // Cached by path; nullptr (logged once) when the file is missing or unreadable.
    ImagePtr loadImage(const std::string& assetPath);
    FontPtr loadFont(const std::string& assetPath, int pixelSize);
    // A new picture of one line of text; nullptr for empty text or a failure.
    ImagePtr makeText(const Font& font, const std::string& utf8, Color color);
    // Text width and height in pixels without making a picture.
    PointF measureText(const Font& font, const std::string& utf8) const;
    // A picture from RGBA pixels (row-major, 4 bytes a pixel), for generated art and tests.
    ImagePtr makeImage(int width, int height, const std::vector<std::uint32_t>& rgba);

    int width() const;                        // output size in pixels
    int height() const;
    void clear(Color color);
    void drawImage(const Image& image, RectF source, RectF destination, const DrawOptions& options = {});
    void drawImage(const Image& image, RectF destination, const DrawOptions& options = {});
    void fillRect(RectF rect, Color color);
    void strokeRect(RectF rect, Color color);
    void drawLine(PointF from, PointF to, Color color);
    void drawPolyline(const std::vector<PointF>& points, bool closed, Color color);
    void fillTriangles(const std::vector<PointF>& vertices, Color color);   // three vertices each
    void setClip(std::optional<RectF> clip);
    // What stands in for a picture that could not be loaded: a crossed, outlined box filling
    // `rect`, plain to see so a broken install shows where its gaps are.
    void drawStandIn(RectF rect, float opacity = 1);
    void present();
    // Saves what has been drawn since the last present() (or the last frame) as PNG.
    bool saveScreenshot(const std::string& path);
    std::size_t cachedImageCount() const { return images.size(); }

private:
    void* renderer;
    std::string assets;
    bool filtersCheaply = false;             // an accelerated renderer: smoothing costs nothing
    std::map<std::string, ImagePtr> images;
    std::map<std::pair<std::string, int>, FontPtr> fonts;
};

} // namespace platform
