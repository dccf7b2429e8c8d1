// The play's speed and memory, each measured beside its yardstick in the same run:
//  - one play update (world step, play logic, members) against a bare Box2D world holding a copy
//    of the same bodies, stepped with the same settings, over the same 900 updates;
//  - one frame of the play at 1280 x 720 in SDL's software renderer against a bare SDL program
//    drawing the same textures at the same places;
//  - a whole headless play of 3,000 updates (update and draw, as `--headless` runs it): updates per
//    second and the process's peak resident memory;
//  - a play racing a ghost against the same play alone: level 1's recorded Normal play, fed its
//    presses, with that same recording as its ghost in a world of its own; 900 updates, and one
//    frame drawn with the ghost nut over it (on the stage, where the player's own is).
// The ratios of the medians are printed at the end.
#include "../support/BareWorld.h"
#include "platform/Runtime.h"
#include "play/Game.h"
#include "play/Ghost.h"
#include "play/pieces/Hole.h"
#include "play/PlayState.h"
#include "play/ReplayRun.h"
#include "scene/Canvas.h"
#include "scene/Engine.h"
#include "scene/Sprite.h"
#include "scene/Text.h"
#include "support/PlayHarness.h"
#include "views/GhostNut.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int stageWidth = 1280, stageHeight = 720;
constexpr int warmUpdates = 60;               // the nut has come in and rests on the first ledge
constexpr int measuredUpdates = 900;

// The benchmarks' runtime: the play's stage, software renderer, the manual clock.
testsupport::HeadlessOptions benchOptions() {
    testsupport::HeadlessOptions options;
    options.stage = {stageWidth, stageHeight};
    options.seed = 7;
    return options;
}

// One play of level 1 with the Normal nut on the headless runtime, `warm` updates in.
class Play : public testsupport::PlayHarness {
public:
    explicit Play(int warm = warmUpdates) : PlayHarness(1, 1, benchOptions()) {
        for (int i = 0; i < warm; ++i) update();
    }
    // One update as the engine runs it: the play state's own, without the game's outcome step.
    void update() {
        clock().advanceUpdates(1);
        engine().runUpdate();
    }
    platform::Graphics& graphics() { return services().graphics; }
};


// Two moments of a play: from its first update (the nut falls in, lands and rolls) and from two
// seconds in, when it has come to rest on the first ledge and most bodies sleep. Each iteration
// plays the same 900 updates again from a fresh play state (doReset, same seed), or steps a fresh
// copy of that state's world made before its first step; the time per update is the iteration's
// time / 900.
void playUpdate(benchmark::State& state, int warm) {
    Play play(0);
    for (auto _ : state) {
        state.PauseTiming();
        play.game().doReset();
        for (int i = 0; i < warm; ++i) play.update();
        state.ResumeTiming();
        for (int i = 0; i < measuredUpdates; ++i) play.update();
    }
    state.SetItemsProcessed(state.iterations() * measuredUpdates);
}

void bareWorldStep(benchmark::State& state, int warm) {
    Play play(0);
    for (auto _ : state) {
        state.PauseTiming();
        play.game().doReset();
        // Copied as made, before the first step, so that both worlds go the same way from there.
        auto world = benchsupport::copyWorld(*play.play().physicsWorld());
        for (int i = 0; i < warm; ++i) {
            world->Step(static_cast<float>(play::PlayState::timestep), play::PlayState::viterations,
                        play::PlayState::piterations);
            world->ClearForces();
        }
        state.ResumeTiming();
        for (int i = 0; i < measuredUpdates; ++i) {
            world->Step(static_cast<float>(play::PlayState::timestep), play::PlayState::viterations,
                        play::PlayState::piterations);
            world->ClearForces();
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * measuredUpdates);
}

void playUpdateFalling(benchmark::State& state) { playUpdate(state, 1); }
void bareWorldStepFalling(benchmark::State& state) { bareWorldStep(state, 1); }
void playUpdateAtRest(benchmark::State& state) { playUpdate(state, warmUpdates); }
void bareWorldStepAtRest(benchmark::State& state) { bareWorldStep(state, warmUpdates); }

// --- a bare SDL program drawing the same textures --------------------------------------------

struct Copy {
    SDL_Texture* texture;
    SDL_Rect source;
    SDL_FRect destination;
    double angle;
};

class BareDrawing {
public:
    explicit BareDrawing(Play& play) {
        window = SDL_CreateWindow("bare", 0, 0, stageWidth, stageHeight, SDL_WINDOW_HIDDEN);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!window || !renderer) std::abort();
        TTF_Init();
        scene::Engine& engine = play.engine();
        scene::Canvas canvas(play.graphics(), engine.camera(), engine.viewScale());
        collect(play.play(), canvas);
    }
    ~BareDrawing() {
        for (auto& [name, texture] : textures) SDL_DestroyTexture(texture);
        for (SDL_Texture* texture : texts) SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        TTF_Quit();
    }
    void drawFrame() {
        SDL_SetRenderDrawColor(renderer, 0x9B, 0xD1, 0x9B, 255);
        SDL_RenderClear(renderer);
        for (const Copy& copy : copies) {
            SDL_SetTextureColorMod(copy.texture, 255, 255, 255);
            SDL_SetTextureAlphaMod(copy.texture, 255);
            if (copy.angle == 0) {
                const SDL_FRect& d = copy.destination;
                const int left = int(std::lround(d.x)), top = int(std::lround(d.y));
                SDL_Rect whole{left, top, int(std::lround(d.x + d.w)) - left, int(std::lround(d.y + d.h)) - top};
                SDL_RenderCopy(renderer, copy.texture, &copy.source, &whole);
            } else {
                SDL_RenderCopyExF(renderer, copy.texture, &copy.source, &copy.destination, copy.angle, nullptr,
                                  SDL_FLIP_NONE);
            }
        }
        SDL_RenderPresent(renderer);
    }
    std::size_t size() const { return copies.size(); }

private:
    SDL_Texture* picture(const std::string& name) {
        auto found = textures.find(name);
        if (found != textures.end()) return found->second;
        std::string path = std::string(QUILLABY_ASSET_DIR) + "/images/" + name + "160.png";
        return textures[name] = IMG_LoadTexture(renderer, path.c_str());
    }

    void keep(SDL_Texture* texture, SDL_Rect source, const platform::RectF& stage, double angle,
              const scene::Canvas& canvas) {
        if (!texture || !canvas.onStage(stage, angle)) return;
        copies.push_back({texture, source, {stage.x, stage.y, stage.w, stage.h}, angle});
    }

    void collect(const scene::DisplayObject& object, const scene::Canvas& canvas) {
        if (!object.visible) return;
        if (auto* group = dynamic_cast<const scene::Group*>(&object)) {
            for (const scene::DisplayObject* member : group->members()) {
                if (member) collect(*member, canvas);
            }
        } else if (auto* text = dynamic_cast<const scene::Text*>(&object)) {
            collectText(*text, canvas);
        } else if (auto* sprite = dynamic_cast<const scene::Sprite*>(&object)) {
            collectSprite(*sprite, canvas);
            if (auto* hole = dynamic_cast<const play::Hole*>(sprite); hole && hole->getContact()) {
                collectSprite(*hole->getContact(), canvas);
            }
        }
    }

    void collectSprite(const scene::Sprite& sprite, const scene::Canvas& canvas) {
        if (!sprite.hasPicture()) return;
        SDL_Texture* texture = picture(sprite.pictureName());
        int w = 0, h = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
        double frameWidth = double(w) / sprite.frameCount();
        SDL_Rect source{int(std::lround(frameWidth * sprite.frame())), 0, int(std::lround(frameWidth)), h};
        scene::Rect destination{sprite.x - sprite.offset.x, sprite.y - sprite.offset.y, sprite.frameWidth(),
                                sprite.frameHeight()};
        keep(texture, source, canvas.toStage(destination, sprite.scrollFactor), sprite.angle, canvas);
    }

    void collectText(const scene::Text& text, const scene::Canvas& canvas) {
        if (text.text().empty()) return;
        std::string file = std::string(QUILLABY_ASSET_DIR) + (text.getFontName() == "Digital" ? "/fonts/Digital.ttf" : "/fonts/Marker.otf");
        TTF_Font* font = TTF_OpenFont(file.c_str(), text.fontSize());
        if (!font) return;
        platform::Color c = text.textColor();
        SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.text().c_str(), SDL_Color{c.r, c.g, c.b, c.a});
        TTF_CloseFont(font);
        if (!surface) return;
        SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
        texts.push_back(texture);
        double width = surface->w, height = surface->h;
        SDL_FreeSurface(surface);
        double left = text.x;
        if (text.alignment() == scene::Text::Align::Centre) left = text.x + (text.width - width) / 2;
        if (text.alignment() == scene::Text::Align::Right) left = text.x + text.width - width;
        scene::Rect destination{left, text.y + (text.boxHeight() - height) / 2, width, height};
        keep(texture, {0, 0, int(width), int(height)}, canvas.toStage(destination, text.scrollFactor), text.angle,
             canvas);
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::map<std::string, SDL_Texture*> textures;
    std::vector<SDL_Texture*> texts;
    std::vector<Copy> copies;
};

void playDraw(benchmark::State& state) {
    Play play;
    platform::Graphics& graphics = play.graphics();
    for (auto _ : state) {
        play.draw();
        graphics.present();
    }
}

void bareSdlDraw(benchmark::State& state) {
    Play play;
    BareDrawing bare(play);
    for (auto _ : state) bare.drawFrame();
    state.counters["copies"] = double(bare.size());
}

// --- a whole headless play -------------------------------------------------------------------

void wholeHeadlessPlay(benchmark::State& state) {
    constexpr int updates = 3000;
    for (auto _ : state) {
        Play play(0);
        platform::Graphics& graphics = play.graphics();
        for (int i = 0; i < updates; ++i) {
            play.step();
            play.draw();
            graphics.present();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["updates_per_second"] =
        benchmark::Counter(double(updates) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// --- a play racing a ghost ------------------------------------------------------------------

const play::Replay& recordedPlay() {
    static const play::Replay replay = [] {
        std::string error;
        auto loaded = play::Replay::load(std::string(QUILLABY_SOURCE_DIR) + "/tests/replays/level1-nut1.replay", error);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return *loaded;
    }();
    return replay;
}

// The recorded play fed its presses by the play's own update number, as `--replay` plays it, on
// the manual clock one update a turn, on the stage it was recorded on (elsewhere its presses
// land elsewhere); with or without the same recording racing it as a ghost.
class RacedPlay : public testsupport::PlayHarness {
public:
    explicit RacedPlay(bool withGhost) : PlayHarness(recordedPlay(), benchOptions()) {
        if (withGhost) game().race(std::make_unique<play::Ghost>(recordedPlay()));
        restart();
    }
    void restart() {
        reset();
        play::feedReplay(engine(), recordedPlay());
    }
    void draw() {
        platform::Graphics& graphics = services().graphics;
        PlayHarness::draw();
        ghostNut.draw(graphics, game());
        graphics.present();
    }

    views::GhostNut ghostNut;
};

void racedUpdate(benchmark::State& state, bool withGhost) {
    RacedPlay play(withGhost);
    for (auto _ : state) {
        state.PauseTiming();
        play.restart();
        state.ResumeTiming();
        for (int i = 0; i < measuredUpdates; ++i) play.step();
    }
    // Both nuts where the recording had its nut: the racer's play went as the ghost's did.
    const play::Nut* nut = play.game().play()->getNut();
    state.counters["nut_y"] = nut ? nut->y : -1;
    if (play.game().ghost() && play.game().ghost()->nut()) state.counters["ghost_nut_y"] = play.game().ghost()->nut()->y;
    state.SetItemsProcessed(state.iterations() * measuredUpdates);
}

void racedDraw(benchmark::State& state, bool withGhost) {
    RacedPlay play(withGhost);
    for (int i = 0; i < 300; ++i) play.step();   // ten seconds in: both nuts under way, on the stage
    for (auto _ : state) play.draw();
    state.counters["ghost_drawn"] = play.ghostNut.shown() ? 1 : 0;
}

void playUpdateWithGhost(benchmark::State& state) { racedUpdate(state, true); }
void playUpdateAlone(benchmark::State& state) { racedUpdate(state, false); }
void playDrawWithGhost(benchmark::State& state) { racedDraw(state, true); }
void playDrawAlone(benchmark::State& state) { racedDraw(state, false); }

// Registered first, so the peak memory is the play's own and not the other benchmarks'.
BENCHMARK(wholeHeadlessPlay)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(playUpdateFalling)->Iterations(20)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(bareWorldStepFalling)->Iterations(20)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(playUpdateAtRest)->Iterations(20)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(bareWorldStepAtRest)->Iterations(20)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(playDraw)->Iterations(300)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(bareSdlDraw)->Iterations(300)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(playUpdateWithGhost)->Iterations(10)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(playUpdateAlone)->Iterations(10)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(playDrawWithGhost)->Iterations(300)->Repetitions(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(playDrawAlone)->Iterations(300)->Repetitions(7)->Unit(benchmark::kMicrosecond);

// Keeps the median time of every benchmark, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> cpuMedians;   // the process's own time: steadier on a shared machine
};

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Repetitions of the pairs take turns, so that a busy machine weighs on both sides alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* yardstick) {
        if (!reporter.medians.count(ours) || !reporter.medians.count(yardstick)) return;
        std::printf("%s / %s = %.2f (medians; CPU time %.2f)\n", ours, yardstick,
                    reporter.medians[ours] / reporter.medians[yardstick],
                    reporter.cpuMedians[ours] / reporter.cpuMedians[yardstick]);
    };
    ratio("playUpdateFalling", "bareWorldStepFalling");
    ratio("playUpdateAtRest", "bareWorldStepAtRest");
    ratio("playDraw", "bareSdlDraw");
    ratio("playUpdateWithGhost", "playUpdateAlone");
    ratio("playDrawWithGhost", "playDrawAlone");
    benchmark::Shutdown();
    return 0;
}
