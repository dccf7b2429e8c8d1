/*
 * Draws the game's pictures, text and shapes through an SDL renderer that the caller creates and
 * this code does not destroy. Files, text, raw pixels and decoded downloads end up as textures
 * wrapped in shared images, which drawImage later copies to the target. Pictures from outside take
 * two steps: decodePixels checks and decodes bytes without touching the renderer, and imageFrom
 * turns the result into a texture on the main thread. Colours, tints and the clip are state held
 * by SDL, so drawing methods set the colour or tint they need on each call. Failures come back as
 * null or false rather than as exceptions.
 */
#include "platform/SdlGraphics.h"

#include "platform/Contract.h"
#include "platform/Log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform {
namespace {

// Every Image and Font an SdlGraphics hands out is one of these.
class SdlImage final : public Image {
public:
    // The image owns its texture. SDL destroys a renderer's textures along with it, so images must
    // be released before the renderer goes.
    SdlImage(SDL_Texture* texture, int width, int height) : Image(width, height), texture(texture) {}
    ~SdlImage() override { SDL_DestroyTexture(texture); }
    SDL_Texture* const texture;
};

// Owns the opened font and takes its line height from SDL_ttf's line skip, the distance between
// baselines. It must be released before SDL_ttf is shut down.
class SdlFont final : public Font {
public:
    explicit SdlFont(TTF_Font* ttf) : Font(TTF_FontLineSkip(ttf)), ttf(ttf) {}
    ~SdlFont() override { TTF_CloseFont(ttf); }
    TTF_Font* const ttf;
};

SDL_Renderer* sdl(void* renderer) { return static_cast<SDL_Renderer*>(renderer); }
// The cast is unchecked, so passing an Image of another class here is undefined behaviour. The
// same holds for fonts in the next helper.
SDL_Texture* texture(const Image& image) { return static_cast<const SdlImage&>(image).texture; }
TTF_Font* ttf(const Font& font) { return static_cast<const SdlFont&>(font).ttf; }
SDL_FRect frect(RectF r) { return {r.x, r.y, r.w, r.h}; }

// Takes ownership of the surface and frees it on success and failure alike, so callers must not
// touch it afterwards. The size is read before the free because the image still needs it.
ImagePtr imageFromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, surface);
    const int w = surface->w, h = surface->h;
    SDL_FreeSurface(surface);
    if (!tex) {
        logWarning(std::string("making a texture: ") + SDL_GetError());
        return nullptr;
    }
    // A surface with alpha already gives a blending texture. Setting the mode again would drop
    // the software renderer's run-length encoding and make every copy about sixty times dearer.
    return std::make_shared<SdlImage>(tex, w, h);
}

} // namespace

SdlGraphics::SdlGraphics(void* renderer, std::string assetDir) : renderer(renderer), assets(std::move(assetDir)) {
    // Without blending, the alpha of a fill or line colour would be ignored and translucent shapes
    // would come out solid.
    SDL_SetRenderDrawBlendMode(sdl(renderer), SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    // If the renderer cannot be queried it counts as unaccelerated, which picks the cheaper
    // nearest-pixel copies in drawImage.
    filtersCheaply = SDL_GetRendererInfo(sdl(renderer), &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) != 0;
}

SdlGraphics::~SdlGraphics() = default;

// Each path is read from disk once and the same image is handed out afterwards. The path is the
// key exactly as spelled, so two spellings of one file load it twice. Callers must be ready for
// null.
ImagePtr SdlGraphics::loadImage(const std::string& assetPath) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (auto found = images.find(assetPath); found != images.end()) return found->second;
    const std::string file = assets + "/" + assetPath;
    ImagePtr image;
    if (SDL_Surface* surface = IMG_Load(file.c_str())) {
        image = imageFromSurface(sdl(renderer), surface);
    } else {
        logWarning("loading " + assetPath + ": " + IMG_GetError());
    }
    images.emplace(assetPath, image);   // a failure is remembered too, so it is reported once
    return image;
}

FontPtr SdlGraphics::loadFont(const std::string& assetPath, int pixelSize) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // The size is part of the key because SDL_ttf opens a font at one size: the same file at 12
    // and at 20 pixels is two entries.
    const auto key = std::make_pair(assetPath, pixelSize);
    if (auto found = fonts.find(key); found != fonts.end()) return found->second;
    const std::string file = assets + "/" + assetPath;
    FontPtr font;
    if (TTF_Font* opened = TTF_OpenFont(file.c_str(), pixelSize)) {
        font = std::make_shared<SdlFont>(opened);
    } else {
        logWarning("loading font " + assetPath + ": " + TTF_GetError());
    }
    fonts.emplace(key, font);
    return font;
}

// Renders the text to a new texture on every call, with no cache, so text that stays the same is
// worth keeping by the caller. Empty text gives null without a warning, as there is nothing to
// draw.
ImagePtr SdlGraphics::makeText(const Font& font, const std::string& utf8, Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (utf8.empty()) return nullptr;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(ttf(font), utf8.c_str(), {color.r, color.g, color.b, color.a});
    if (!surface) {
        logWarning(std::string("drawing text: ") + TTF_GetError());
        return nullptr;
    }
    return imageFromSurface(sdl(renderer), surface);
}

PointF SdlGraphics::measureText(const Font& font, const std::string& utf8) const {
    QUILLABY_EXPECT_MAIN_THREAD();
    int w = 0, h = 0;
    // Empty or unmeasurable text has no width but still a line's height, so a layout that stacks
    // lines keeps its spacing.
    if (utf8.empty() || TTF_SizeUTF8(ttf(font), utf8.c_str(), &w, &h) != 0) return {0, float(font.lineHeight())};
    return {float(w), float(h)};
}

ImagePtr SdlGraphics::makeImage(int width, int height, const std::vector<std::uint32_t>& rgba) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // The buffer must hold exactly one value per pixel: a 4 by 3 picture needs 12. This check is
    // what keeps the row copies below inside the vector.
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height)) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    // Rows are copied one at a time because SDL may pad them, making the pitch larger than width
    // times 4. The format means red, green, blue, alpha in memory order, so on a little-endian
    // machine 0xFF0000FF is opaque red.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch, &rgba[std::size_t(y) * width],
                    std::size_t(width) * 4);
    return imageFromSurface(sdl(renderer), surface);
}

namespace {

// Holds decoded pixels in ordinary memory, apart from the renderer, until imageFrom copies them
// into a texture. The surface lives as long as this object.
class SdlDecodedImage final : public DecodedImage {
public:
    explicit SdlDecodedImage(SDL_Surface* decoded) : surface(decoded) {}
    ~SdlDecodedImage() override { SDL_FreeSurface(surface); }
    SDL_Surface* const surface;
};

// Callers check the bounds first, and count may be at most 4 to fit the result. Bytes 01 90 give
// 0x0190, or 400. The cast to unsigned matters where char is signed: a byte such as 0x90 would
// otherwise extend its sign over the higher bits.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value << 8 | std::uint8_t(bytes[i]);
    return value;
}

// The width and height a PNG's header declares (big-endian, at bytes 16 and 20).
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::string& bytes) {
    // The height ends at byte 24. The signature is not looked at here; decodePixels has already
    // asked IMG_isPNG.
    if (bytes.size() < 24) return std::nullopt;
    return std::pair{bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

// The width and height of a JPEG's frame header, the first start-of-frame segment; nothing when
// the segments are broken or the scan starts before one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpegSize(const std::string& bytes) {
    std::size_t at = 2;   // past the start-of-image marker
    while (at + 4 <= bytes.size()) {
        if (std::uint8_t(bytes[at]) != 0xFF) return std::nullopt;
        const std::uint8_t marker = std::uint8_t(bytes[at + 1]);
        if (marker == 0xFF) {   // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {   // segments without a length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        // The length counts its own two bytes but not the two marker bytes, so a segment at 2 with
        // length 16 is followed by one at 2 + 2 + 16 = 20. A length below 2 is therefore
        // malformed.
        const std::uint32_t length = bigEndian(bytes, at + 2, 2);
        if (length < 2) return std::nullopt;
        // C0 to CF are frame headers, but for C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
            // After marker (2 bytes), length (2) and sample precision (1) comes the height at 5
            // and then the width at 7, so the two are read in reverse to return width first.
            return std::pair{bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

// Works only on memory and its own surface, and unlike the drawing methods does not demand the
// main thread. Null covers every refusal: empty or oversized input, another format, a side over
// maxSide, or a failed decode.
std::shared_ptr<const DecodedImage> SdlGraphics::decodePixels(const std::string& bytes, int maxSide) const {
    // SDL takes the length as an int, so a larger buffer could not be described to it.
    if (bytes.empty() || bytes.size() > INT32_MAX) return nullptr;
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!source) return nullptr;
    // Only the two formats a picture address serves: nothing else of SDL_image's list is tried.
    // A small file may still claim a vast picture, so the declared size is checked first.
    const auto fits = [maxSide](const auto& size) {
        return size && size->first > 0 && size->second > 0 && size->first <= std::uint32_t(maxSide) &&
               size->second <= std::uint32_t(maxSide);
    };
    SDL_Surface* surface = nullptr;
    // The format tests put the stream back where it was, so the next test or the loader still
    // starts at the first byte. With maxSide 512, a header declaring 20000 by 10 is turned down
    // before any pixels are allocated.
    if (IMG_isPNG(source)) {
        if (fits(pngSize(bytes))) surface = IMG_LoadPNG_RW(source);
    } else if (IMG_isJPG(source)) {
        if (fits(jpegSize(bytes))) surface = IMG_LoadJPG_RW(source);
    }
    // The stream reads straight from the caller's bytes, and the loaders leave it open, so it is
    // closed here on every path. The decoded surface has its own pixels and outlives it.
    SDL_RWclose(source);
    // What was decoded must be what was declared (a PNG may hold a second header, say).
    if (surface && (surface->w > maxSide || surface->h > maxSide)) {
        SDL_FreeSurface(surface);
        surface = nullptr;
    }
    return surface ? std::make_shared<SdlDecodedImage>(surface) : nullptr;
}

// Copies the pixels to a texture and leaves the decoded surface with its owner, so one decoded
// picture can be used for several images. The argument must come from decodePixels, since the cast
// is unchecked.
ImagePtr SdlGraphics::imageFrom(const DecodedImage& decoded) {
    QUILLABY_EXPECT_MAIN_THREAD();
    SDL_Texture* tex = SDL_CreateTextureFromSurface(sdl(renderer), static_cast<const SdlDecodedImage&>(decoded).surface);
    if (!tex) {
        logWarning(std::string("making a texture: ") + SDL_GetError());
        return nullptr;
    }
    const SDL_Surface* surface = static_cast<const SdlDecodedImage&>(decoded).surface;
    return std::make_shared<SdlImage>(tex, surface->w, surface->h);
}

ImagePtr SdlGraphics::makeStreamingImage(int width, int height) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (width <= 0 || height <= 0) return nullptr;
    SDL_Texture* tex = SDL_CreateTexture(sdl(renderer), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!tex) {
        logWarning(std::string("making a streaming texture: ") + SDL_GetError());
        return nullptr;
    }
    // Frames written here are opaque, and the format has no alpha to blend with, so they simply
    // replace what lies beneath.
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    return std::make_shared<SdlImage>(tex, width, height);
}

// The image must come from makeStreamingImage, as SDL refuses to lock other textures. The callback
// should fill every pixel, since locked memory need not hold the previous frame, and must step
// rows by pitch, which is in bytes. The pointer is valid only during the callback, and the texture
// is unlocked even when it returns false.
bool SdlGraphics::writePixels(const Image& image, const std::function<bool(void* pixels, int pitch)>& write) {
    QUILLABY_EXPECT_MAIN_THREAD();
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture(image), nullptr, &pixels, &pitch) != 0) {
        logWarning(std::string("locking a streaming texture: ") + SDL_GetError());
        return false;
    }
    const bool written = write(pixels, pitch);
    SDL_UnlockTexture(texture(image));
    return written;
}

namespace {
// The stage's size: the renderer's logical size when one is set, else its output.
std::pair<int, int> stageSize(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    // SDL reports a logical size of 0 by 0 when none was set.
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer, &w, &h);
    return {w, h};
}
} // namespace

int SdlGraphics::width() const {
    QUILLABY_EXPECT_MAIN_THREAD();
    return stageSize(sdl(renderer)).first;
}

int SdlGraphics::height() const {
    QUILLABY_EXPECT_MAIN_THREAD();
    return stageSize(sdl(renderer)).second;
}

void SdlGraphics::clear(Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // SDL clears the whole target, ignoring any clip set by setClip.
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    SDL_RenderClear(sdl(renderer));
}

void SdlGraphics::drawImage(const Image& image, RectF source, RectF destination, const DrawOptions& options) {
    QUILLABY_EXPECT_MAIN_THREAD();
    SDL_Texture* tex = texture(image);
    // Tint and alpha stay on the texture, and a cached image may be drawn from several places, so
    // both are set for every copy, even an untinted one.
    SDL_SetTextureColorMod(tex, options.tint.r, options.tint.g, options.tint.b);
    SDL_SetTextureAlphaMod(tex, options.tint.a);
    const SDL_Rect src{int(std::lround(source.x)), int(std::lround(source.y)), int(std::lround(source.w)),
                       int(std::lround(source.h))};
    const SDL_FRect dst = frect(destination);
    // An upright copy goes to whole pixels: SDL's software renderer scales every copy given in
    // fractional coordinates (or turned, or flipped), which costs fifteen times a plain blit.
    if (options.angleDegrees == 0 && !options.flipHorizontal) {
        // Both edges are rounded and the size is their difference, so neighbours meet without gaps
        // or overlap. With x 10.4 and width 5.2 the copy spans 10 to 16; a neighbour starting at
        // 15.6 also begins at 16.
        const int left = int(std::lround(destination.x)), top = int(std::lround(destination.y));
        const SDL_Rect whole{left, top, int(std::lround(destination.x + destination.w)) - left,
                             int(std::lround(destination.y + destination.h)) - top};
        SDL_RenderCopy(sdl(renderer), tex, &src, &whole);
        return;
    }
    // Filtering a turned copy is free on a GPU but makes the software renderer's frame several
    // times dearer, so only an accelerated renderer smooths.
    SDL_SetTextureScaleMode(tex, options.smooth && filtersCheaply ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    // The null centre makes SDL turn the picture about the middle of its destination, clockwise
    // for positive angles.
    SDL_RenderCopyExF(sdl(renderer), tex, &src, &dst, options.angleDegrees, nullptr,
                      options.flipHorizontal ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

void SdlGraphics::fillRect(RectF rect, Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    const SDL_FRect r = frect(rect);
    SDL_RenderFillRectF(sdl(renderer), &r);
}

void SdlGraphics::strokeRect(RectF rect, Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    const SDL_FRect r = frect(rect);
    SDL_RenderDrawRectF(sdl(renderer), &r);
}

void SdlGraphics::drawLine(PointF from, PointF to, Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    SDL_RenderDrawLineF(sdl(renderer), from.x, from.y, to.x, to.y);
}

void SdlGraphics::drawPolyline(const std::vector<PointF>& points, bool closed, Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (points.size() < 2) return;
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    std::vector<SDL_FPoint> line;
    line.reserve(points.size() + 1);
    for (const auto& p : points) line.push_back({p.x, p.y});
    // SDL joins consecutive points only, so a closed outline repeats its first point; the reserve
    // above leaves room for it.
    if (closed) line.push_back(line.front());
    SDL_RenderDrawLinesF(sdl(renderer), line.data(), int(line.size()));
}

// Every three vertices form a separate triangle, with none shared. Leftovers are ignored: 7
// vertices draw two triangles and the last one is dropped.
void SdlGraphics::fillTriangles(const std::vector<PointF>& vertices, Color color) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (vertices.size() < 3) return;
    std::vector<SDL_Vertex> geometry;
    geometry.reserve(vertices.size() - vertices.size() % 3);
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
        for (std::size_t k = 0; k < 3; ++k)
            geometry.push_back({{vertices[i + k].x, vertices[i + k].y}, {color.r, color.g, color.b, color.a}, {0, 0}});
    SDL_RenderGeometry(sdl(renderer), nullptr, geometry.data(), int(geometry.size()), nullptr, 0);
}

// The clip stays in force for later draws until another call replaces it; an empty optional
// removes it.
void SdlGraphics::setClip(std::optional<RectF> clip) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (!clip) {
        SDL_RenderSetClipRect(sdl(renderer), nullptr);
        return;
    }
    const SDL_Rect r{int(std::floor(clip->x)), int(std::floor(clip->y)), int(std::ceil(clip->w)), int(std::ceil(clip->h))};
    SDL_RenderSetClipRect(sdl(renderer), &r);
}

void SdlGraphics::present() {
    QUILLABY_EXPECT_MAIN_THREAD();
    SDL_RenderPresent(sdl(renderer));
}

// Call this before present, because SDL does not promise the drawn frame's contents afterwards.
bool SdlGraphics::saveScreenshot(const std::string& path) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // What is read is the stage as the window shows it, which in a scaled window is more or
    // fewer pixels than the stage has: read into a buffer the size of the whole output, then
    // save the stage's part of it.
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(sdl(renderer), &outW, &outH) != 0 || outW <= 0 || outH <= 0) return false;
    SDL_Rect viewport{};
    float scaleX = 1, scaleY = 1;
    SDL_RenderGetViewport(sdl(renderer), &viewport);
    SDL_RenderGetScale(sdl(renderer), &scaleX, &scaleY);
    // The viewport is in stage units, so the scale converts it to output pixels: 800 wide at scale
    // 1.5 is 1200. The clamp keeps the saved part inside the buffer, and relies on the output size
    // having been checked as positive.
    const int w = std::clamp(int(std::floor(float(viewport.w) * scaleX)), 1, outW);
    const int h = std::clamp(int(std::floor(float(viewport.h) * scaleY)), 1, outH);
    SDL_Surface* buffer = SDL_CreateRGBSurfaceWithFormat(0, outW, outH, 32, SDL_PIXELFORMAT_RGBA32);
    if (!buffer) return false;
    bool saved = false;
    if (SDL_RenderReadPixels(sdl(renderer), nullptr, SDL_PIXELFORMAT_RGBA32, buffer->pixels, buffer->pitch) == 0) {
        // This surface borrows the buffer's pixels and pitch instead of copying them, so the
        // buffer must be freed after it. Freeing it leaves the pixels alone, and a null surface is
        // accepted.
        SDL_Surface* stage = SDL_CreateRGBSurfaceWithFormatFrom(buffer->pixels, w, h, 32, buffer->pitch,
                                                                SDL_PIXELFORMAT_RGBA32);
        saved = stage && IMG_SavePNG(stage, path.c_str()) == 0;
        SDL_FreeSurface(stage);
    }
    if (!saved) logWarning("saving screenshot " + path + ": " + SDL_GetError());
    SDL_FreeSurface(buffer);
    return saved;
}

} // namespace platform
