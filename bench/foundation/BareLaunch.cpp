// A bare SDL program: window, renderer, one picture drawn and presented, then exit. The start-up
// benchmark times quillaby's first launch frame against this.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>

// Runs straight through with no event loop, so the process's whole life is start-up, one frame and
// teardown. It exits with 2 when no picture is named and 1 when setup fails.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_launch PICTURE.png [--headless]\n");
        return 2;
    }
    const bool headless = argc > 2 && std::strcmp(argv[2], "--headless") == 0;
    // Must come before SDL_Init, which picks the video driver; the 1 overrides a value already in
    // the environment.
    if (headless) SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    IMG_Init(IMG_INIT_PNG);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 640,
                                          headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    // Flags of 0 leave the choice of renderer to SDL.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, headless ? SDL_RENDERER_SOFTWARE : 0);
    SDL_Texture* picture = IMG_LoadTexture(renderer, argv[1]);
    if (!window || !renderer || !picture) return 1;
    int w = 0, h = 0;
    SDL_QueryTexture(picture, nullptr, nullptr, &w, &h);
    SDL_SetRenderDrawColor(renderer, 0x9B, 0xD1, 0x9B, 255);
    SDL_RenderClear(renderer);
    // Centred at its own size: 480 x 320 lands at (240, 160), while a width of 1000 gives x = -20
    // and loses 20 pixels each side.
    const SDL_Rect where{(960 - w) / 2, (640 - h) / 2, w, h};
    SDL_RenderCopy(renderer, picture, nullptr, &where);
    SDL_RenderPresent(renderer);
    SDL_DestroyTexture(picture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    IMG_Quit();
    SDL_Quit();
    return 0;
}
