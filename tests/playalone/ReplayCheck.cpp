// quillaby-replay-check REPLAY [EXPECTED]: plays REPLAY with the play library alone and prints its
// outcome line; with EXPECTED (a file holding the recorded line) exits 1 unless the two are the same.
#include "play/Replay.h"
#include "play/ReplayRun.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: quillaby-replay-check REPLAY [EXPECTED]\n";
        return 2;
    }
    std::string error;
    const auto replay = play::Replay::load(argv[1], error);
    if (!replay) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 2;
    }
    const std::string line = play::replayPlay(*replay).line();
    std::cout << line << "\n";
    if (argc == 3) {
        std::ifstream file(argv[2]);
        std::string expected;
        if (!std::getline(file, expected)) {
            std::cerr << argv[2] << ": no outcome line\n";
            return 2;
        }
        if (line != expected) {
            std::cerr << "recorded: " << expected << "\n";
            return 1;
        }
    }
    return 0;
}
