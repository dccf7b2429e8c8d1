// The quillaby executable: parses the command line, builds the runtime and runs the game.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/ScreenScript.h"
#include "platform/Contract.h"

#include <clocale>
#include <exception>
#include <iostream>

namespace {
// --turn-times: two lines on standard error, the frame-time benchmark's to read: each drawn turn's
// microseconds of update, draw and present, and of its present alone.
void printTurnTimes(const platform::Runtime& runtime) {
    const auto times = runtime.turnTimes();
    std::cerr << "turn-times-us:";
    for (const auto& time : times) std::cerr << ' ' << time.micros;
    std::cerr << "\npresent-times-us:";
    for (const auto& time : times) std::cerr << ' ' << time.presentMicros;
    std::cerr << "\n";
}
} // namespace

int main(int argc, char** argv) {
    // The game's objects check that they are used from this thread (and the web build's loop runs on it).
    platform::adoptMainThread();
    auto parsed = app::parseCommandLine(argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    auto& options = *parsed.options;
    std::setlocale(LC_NUMERIC, "C");
    try {
        platform::Runtime runtime(options.runtime);
        if (options.dumpLevel) return app::runLevelDump(runtime, *options.dumpLevel, options.dumpNutType);
        if (options.play) {
            const int status = app::runPlay(runtime, *options.play);
            if (options.runtime.timeTurns) printTurnTimes(runtime);
            return status;
        }
        app::Application application(runtime.services());
        if (!options.script.empty()) {
            app::ScreenDriver driver(runtime, application);
            return app::ScreenScript::runFile(options.script, driver, std::cout, std::cerr);
        }
        return runtime.run(application, {options.frames, options.screenshot, {}});
    } catch (const std::exception& error) {
        std::cerr << "quillaby: " << error.what() << "\n";
        return 1;
    }
}
