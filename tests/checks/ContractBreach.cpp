// contract_breach CASE: breaks one contract the way a programming mistake would, for
// contract_stops.cmake to watch. Where the checks run (debug and the sanitizer builds) the run must
// stop at the check, abort and say why on stderr; a release build compiles the checks away, so the
// same mistake runs to the end unnoticed.
//   planted  a condition that is false
//   level    a play made with a level the game does not have
//   thread   a play made on a thread other than the one adopted as the main thread
#include "platform/Clock.h"
#include "platform/Contract.h"
#include "play/BlindGraphics.h"
#include "play/Game.h"
#include "play/SilentSounds.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

void makeGame(int level) {
    platform::ManualClock clock;
    play::BlindGraphics graphics(960, 640);
    play::SilentSounds sounds;
    play::Game game({.clock = clock, .graphics = graphics, .sounds = sounds, .stageWidth = 960, .stageHeight = 640,
                     .level = level, .seed = 1});
    game.update();
}

} // namespace

int main(int argc, char** argv) {
    platform::adoptMainThread();
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "planted") {
        const int sides = 3;
        QUILLABY_EXPECT(sides == 4, "planted: a square has four sides");
    } else if (which == "level") {
        makeGame(4);
    } else if (which == "thread") {
        std::thread other([] { makeGame(1); });
        other.join();
    } else {
        std::fprintf(stderr, "usage: contract_breach planted|level|thread\n");
        return 2;
    }
    std::puts("ran to the end");
    return 0;
}
