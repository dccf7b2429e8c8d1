/*
 * Draws pictures, text and shapes through an SDL renderer that it is handed and does not destroy.
 * Decoded files, rendered text and raw pixels each arrive as an SDL surface, which
 * imageFromSurface turns into a texture bound to this renderer. Files are kept in two caches,
 * while text and generated pictures are made anew at each call. Drawing adds to the current frame
 * until present() shows it, so a screenshot belongs before present().
 */
#include "platform/Graphics.h"

#include "platform/Log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

SDL_Renderer* sdl(void* renderer) { return static_cast<SDL_Renderer*>(renderer); }
SDL_Texture* texture(const Image& image) { return static_cast<SDL_Texture*>(image.native()); }
TTF_Font* ttf(const Font& font) { return static_cast<TTF_Font*>(font.native()); }
SDL_FRect frect(RectF r) { return {r.x, r.y, r.w, r.h}; }

// Takes over the surface and frees it whether or not the texture is made, so a caller must not
// touch it afterwards; the size is read first for that reason. The surface must not be null.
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
    return std::make_shared<Image>(tex, w, h);
}

} // namespace

// SDL frees a renderer's textures along with the renderer, so pictures have to be released before
// it is destroyed.
Image::~Image() { SDL_DestroyTexture(static_cast<SDL_Texture*>(texture)); }

Font::~Font() { TTF_CloseFont(static_cast<TTF_Font*>(ttf)); }

// The member ttf hides the free function of the same name, hence the qualifier.
int Font::lineHeight() const { return TTF_FontLineSkip(platform::ttf(*this)); }

Graphics::Graphics(void* renderer, std::string assetDir) : renderer(renderer), assets(std::move(assetDir)) {
    // Fills and lines ignore alpha in SDL's default draw mode; with blending, translucent colours
    // mix with what lies below.
    SDL_SetRenderDrawBlendMode(sdl(renderer), SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    filtersCheaply = SDL_GetRendererInfo(sdl(renderer), &info) == 0 && (info.flags & SDL_RENDERER_ACCELERATED) != 0;
}

Graphics::~Graphics() = default;

ImagePtr Graphics::loadImage(const std::string& assetPath) {
    // A hit may be a remembered nullptr, so callers must test the result on later calls too.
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

FontPtr Graphics::loadFont(const std::string& assetPath, int pixelSize) {
    // An opened font has one size, so the size is part of the key: one file at 20 and at 24 pixels
    // is opened twice.
    const auto key = std::make_pair(assetPath, pixelSize);
    if (auto found = fonts.find(key); found != fonts.end()) return found->second;
    const std::string file = assets + "/" + assetPath;
    FontPtr font;
    if (TTF_Font* opened = TTF_OpenFont(file.c_str(), pixelSize)) {
        font = std::make_shared<Font>(opened);
    } else {
        logWarning("loading font " + assetPath + ": " + TTF_GetError());
    }
    fonts.emplace(key, font);
    return font;
}

ImagePtr Graphics::makeText(const Font& font, const std::string& utf8, Color color) {
    // SDL_ttf reports text of no width as an error, so empty text leaves before it could log a
    // warning.
    if (utf8.empty()) return nullptr;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(ttf(font), utf8.c_str(), {color.r, color.g, color.b, color.a});
    if (!surface) {
        logWarning(std::string("drawing text: ") + TTF_GetError());
        return nullptr;
    }
    return imageFromSurface(sdl(renderer), surface);
}

PointF Graphics::measureText(const Font& font, const std::string& utf8) const {
    int w = 0, h = 0;
    // Empty or unmeasurable text is 0 wide but one line high, so a layout built on it keeps its
    // row.
    if (utf8.empty() || TTF_SizeUTF8(ttf(font), utf8.c_str(), &w, &h) != 0) return {0, float(font.lineHeight())};
    return {float(w), float(h)};
}

// The size must match exactly, 6 values for 3 by 2, or nothing is made. The values are copied as
// bytes in the order red, green, blue, alpha, so on a little-endian machine opaque red is
// 0xFF0000FF.
ImagePtr Graphics::makeImage(int width, int height, const std::vector<std::uint32_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height)) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    // A surface's rows may be padded, so each row is copied to its own pitch offset.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch, &rgba[std::size_t(y) * width],
                    std::size_t(width) * 4);
    return imageFromSurface(sdl(renderer), surface);
}

namespace {
// The stage's size: the renderer's logical size when one is set, else its output.
std::pair<int, int> stageSize(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer, &w, &h);
    return {w, h};
}
} // namespace

int Graphics::width() const { return stageSize(sdl(renderer)).first; }

int Graphics::height() const { return stageSize(sdl(renderer)).second; }

void Graphics::clear(Color color) {
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    SDL_RenderClear(sdl(renderer));
}

void Graphics::drawImage(const Image& image, RectF source, RectF destination, const DrawOptions& options) {
    SDL_Texture* tex = texture(image);
    // Tint and alpha are stored on the texture and outlast the call, so they are set for each
    // draw; otherwise the previous draw's tint would show.
    SDL_SetTextureColorMod(tex, options.tint.r, options.tint.g, options.tint.b);
    SDL_SetTextureAlphaMod(tex, options.tint.a);
    const SDL_Rect src{int(std::lround(source.x)), int(std::lround(source.y)), int(std::lround(source.w)),
                       int(std::lround(source.h))};
    const SDL_FRect dst = frect(destination);
    // An upright copy goes to whole pixels: SDL's software renderer scales every copy given in
    // fractional coordinates (or turned, or flipped), which costs fifteen times a plain blit.
    if (options.angleDegrees == 0 && !options.flipHorizontal) {
        // Both edges are rounded, not the width, so neighbours meet without a gap: x 10.4 and
        // width 5.3 give left 10 and right 16 (from 15.7), 6 pixels wide, and a picture starting
        // at 15.7 also starts at 16.
        const int left = int(std::lround(destination.x)), top = int(std::lround(destination.y));
        const SDL_Rect whole{left, top, int(std::lround(destination.x + destination.w)) - left,
                             int(std::lround(destination.y + destination.h)) - top};
        SDL_RenderCopy(sdl(renderer), tex, &src, &whole);
        return;
    }
    // Filtering a turned copy is free on a GPU but makes the software renderer's frame several
    // times dearer, so only an accelerated renderer smooths.
    SDL_SetTextureScaleMode(tex, options.smooth && filtersCheaply ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderCopyExF(sdl(renderer), tex, &src, &dst, options.angleDegrees, nullptr,
                      options.flipHorizontal ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

void Graphics::drawImage(const Image& image, RectF destination, const DrawOptions& options) {
    drawImage(image, {0, 0, float(image.width()), float(image.height())}, destination, options);
}

void Graphics::fillRect(RectF rect, Color color) {
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    const SDL_FRect r = frect(rect);
    SDL_RenderFillRectF(sdl(renderer), &r);
}

void Graphics::strokeRect(RectF rect, Color color) {
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    const SDL_FRect r = frect(rect);
    SDL_RenderDrawRectF(sdl(renderer), &r);
}

void Graphics::drawLine(PointF from, PointF to, Color color) {
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    SDL_RenderDrawLineF(sdl(renderer), from.x, from.y, to.x, to.y);
}

void Graphics::drawPolyline(const std::vector<PointF>& points, bool closed, Color color) {
    if (points.size() < 2) return;
    SDL_SetRenderDrawColor(sdl(renderer), color.r, color.g, color.b, color.a);
    std::vector<SDL_FPoint> line;
    line.reserve(points.size() + 1);
    for (const auto& p : points) line.push_back({p.x, p.y});
    // Repeating the first point draws the closing side: three points give two lines when open and
    // three when closed.
    if (closed) line.push_back(line.front());
    SDL_RenderDrawLinesF(sdl(renderer), line.data(), int(line.size()));
}

void Graphics::fillTriangles(const std::vector<PointF>& vertices, Color color) {
    if (vertices.size() < 3) return;
    std::vector<SDL_Vertex> geometry;
    // Vertices beyond the last full triple are dropped: with 8, the loop starts at 0 and 3 and
    // adds 6. Each vertex carries its own colour, so the renderer's draw colour is left alone.
    geometry.reserve(vertices.size() - vertices.size() % 3);
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
        for (std::size_t k = 0; k < 3; ++k)
            geometry.push_back({{vertices[i + k].x, vertices[i + k].y}, {color.r, color.g, color.b, color.a}, {0, 0}});
    SDL_RenderGeometry(sdl(renderer), nullptr, geometry.data(), int(geometry.size()), nullptr, 0);
}

// A clip stays in force for later drawing until the next call; nullopt lifts it.
void Graphics::setClip(std::optional<RectF> clip) {
    if (!clip) {
        SDL_RenderSetClipRect(sdl(renderer), nullptr);
        return;
    }
    const SDL_Rect r{int(std::floor(clip->x)), int(std::floor(clip->y)), int(std::ceil(clip->w)), int(std::ceil(clip->h))};
    SDL_RenderSetClipRect(sdl(renderer), &r);
}

void Graphics::drawStandIn(RectF rect, float opacity) {
    // Clamping keeps the product within a byte: opacity 0.5 gives 110 for the fill and 127 for the
    // ink, and an opacity of 3 counts as 1.
    const auto alpha = [opacity](int a) { return std::uint8_t(std::clamp(opacity, 0.0f, 1.0f) * float(a)); };
    fillRect(rect, Color::rgb(0xD8D0C8, alpha(220)));
    const Color ink = Color::rgb(0xC0287A, alpha(255));
    strokeRect(rect, ink);
    strokeRect({rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2}, ink);
    drawLine({rect.x, rect.y}, {rect.x + rect.w, rect.y + rect.h}, ink);
    drawLine({rect.x + rect.w, rect.y}, {rect.x, rect.y + rect.h}, ink);
}

void Graphics::present() { SDL_RenderPresent(sdl(renderer)); }

bool Graphics::saveScreenshot(const std::string& path) {
    // What is read is the stage as the window shows it, which in a scaled window is more or
    // fewer pixels than the stage has: read into a buffer the size of the whole output, then
    // save the stage's part of it.
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(sdl(renderer), &outW, &outH) != 0 || outW <= 0 || outH <= 0) return false;
    SDL_Rect viewport{};
    float scaleX = 1, scaleY = 1;
    SDL_RenderGetViewport(sdl(renderer), &viewport);
    SDL_RenderGetScale(sdl(renderer), &scaleX, &scaleY);
    // The viewport is in stage units and the scale turns it into output pixels: a 960 by 640 stage
    // in a 1920 by 1080 window has scale 1.6875 and gives 1620 by 1080. The clamp keeps the part
    // inside the buffer.
    const int w = std::clamp(int(std::floor(float(viewport.w) * scaleX)), 1, outW);
    const int h = std::clamp(int(std::floor(float(viewport.h) * scaleY)), 1, outH);
    SDL_Surface* buffer = SDL_CreateRGBSurfaceWithFormat(0, outW, outH, 32, SDL_PIXELFORMAT_RGBA32);
    if (!buffer) return false;
    bool saved = false;
    if (SDL_RenderReadPixels(sdl(renderer), nullptr, SDL_PIXELFORMAT_RGBA32, buffer->pixels, buffer->pitch) == 0) {
        // This surface borrows the buffer's pixels and pitch instead of copying them, so it must
        // be freed before the buffer.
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
