// CommandLine: the options of the quillaby executable, parsed and checked. A bad value gives a
// one-line error and exit status 2.
#pragma once
#include "app/PlayMode.h"
#include "platform/Runtime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct Options {
    platform::RuntimeConfig runtime;
    std::optional<std::int64_t> frames;
    std::string screenshot;
    std::optional<PlayOptions> play;         // --level, --nut or --replay: one play, no screens
    std::optional<int> dumpLevel;            // --dump-level L
    int dumpNutType = 1;
    std::string script;                      // --script FILE: the screens driven by its commands
};

struct ParseResult {
    std::optional<Options> options;  // set when the game should run
    int exitStatus = 0;              // otherwise: 0 after --help, 2 after a usage error
};

ParseResult parseCommandLine(int argc, char** argv);

} // namespace app
