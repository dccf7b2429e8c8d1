/*
 * Turns the command line into Options for the runtime, or into an exit status when nothing should
 * run. CLI11 fills local variables first; the function then checks the stage size, copies the
 * values into the runtime configuration, reads the settings file and last builds the single play,
 * if an option asks for one. That order matters, because a replay overwrites the seed, stage and
 * density that the options have already set. Failures print one line to the error stream and
 * return status 2.
 */
#include "app/CommandLine.h"

#include "platform/BuildIdentity.h"
#include "platform/Stage.h"
#include "play/PlayVersion.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

namespace app {

ParseResult parseCommandLine(int argc, char** argv) {
    CLI::App cli{"Quillaby: a touch-screen physics puzzle game"};
    Options options;
    auto& config = options.runtime;
    // CLI11 keeps references to these locals and writes them during cli.parse, so they must
    // outlive that call. The optionals tell an option left out from one given with any value.
    bool headless = false, fullscreen = false, noInterpolation = false;
    std::string assets, dataDir, settingsFile, stage, platformName = "desktop";
    std::optional<int> dpi;
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> frames;

    // What build this is: the version, the commit and the play version of the replays it makes.
    cli.set_version_flag("--version", "quillaby " + std::string(platform::programVersion()) + " commit " +
                                          std::string(platform::buildCommit()) + " play " +
                                          std::string(play::playVersion()));
    cli.add_flag("--headless", headless, "no window: dummy video and audio drivers, manual clock");
    cli.add_flag("--fullscreen", fullscreen, "start in fullscreen (F11 or Alt+Enter toggles it)");
    cli.add_flag("--turn-times", options.runtime.timeTurns,
                 "time each frame's update, draw and present; print them (microseconds) when a play ends");
    cli.add_flag("--no-interpolation", noInterpolation, "draw each play update as it is, without smoothing between");
    cli.add_option("--assets", assets, "folder of the game's assets")->check(CLI::ExistingDirectory);
    cli.add_option("--data-dir", dataDir, "folder for the local store and credentials");
    cli.add_option("--settings", settingsFile, "settings file (JSON)")->check(CLI::ExistingFile);
    cli.add_option("--dpi", dpi, "density class")->check(CLI::IsMember({160, 240, 320}));
    cli.add_option("--stage", stage, "stage size WxH in pixels");
    cli.add_option("--platform", platformName, "desktop, ios or android")
        ->check(CLI::IsMember({"desktop", "ios", "android"}));
    cli.add_option("--seed", seed, "seed of every random choice of a play");
    cli.add_option("--frames", frames, "stop after this many updates")->check(CLI::PositiveNumber);
    cli.add_option("--screenshot", options.screenshot, "save the last frame as PNG");
    std::optional<int> level, nut, dumpLevel;
    bool outcome = false, debugPhysics = false;
    std::string record, replay;
    // No range check here, unlike --nut: a level such as 7 is accepted and becomes level 1 below.
    cli.add_option("--level", level, "play this level at once (outside 1-3: level 1)");
    cli.add_option("--nut", nut, "nut type of that play: 1 Normal, 2 Touchy, 3 Bomb")->check(CLI::IsMember({1, 2, 3}));
    cli.add_flag("--outcome", outcome, "print the play's outcome as one JSON line");
    cli.add_option("--record", record, "write the play's pointer input to FILE");
    cli.add_option("--replay", replay, "play the pointer input of FILE")->check(CLI::ExistingFile);
    cli.add_option("--dump-level", dumpLevel, "print level L as built, as JSON, and exit")
        ->check(CLI::IsMember({1, 2, 3}));
    cli.add_flag("--debug-physics", debugPhysics, "outline the physics bodies over the pictures");
    cli.add_option("--script", options.script, "drive the screens by the commands of FILE, on the manual clock")
        ->check(CLI::ExistingFile);

    try {
        cli.parse(argc, argv);
        if (!stage.empty()) {
            const auto cross = stage.find('x');
            // At most five digits, so std::stoi cannot overflow: the largest number let through is
            // 99999. For 960x640 the parts are 960 and 640; 960x640x2 fails because its second
            // part still holds an x, and -960x640 fails on the sign.
            const auto digits = [](const std::string& text) {
                return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
            };
            if (cross == std::string::npos || !digits(stage.substr(0, cross)) || !digits(stage.substr(cross + 1)))
                throw CLI::ValidationError("--stage", "must be WxH, for example 960x640");
            const int w = std::stoi(stage.substr(0, cross)), h = std::stoi(stage.substr(cross + 1));
            if (!platform::isStageSide(w) || !platform::isStageSide(h))
                throw CLI::ValidationError("--stage", "each side must be from " + std::to_string(platform::smallestStageSide) +
                                                          " to " + std::to_string(platform::largestStageSide) + " pixels");
            config.window.stage = std::make_pair(w, h);
        }
    } catch (const CLI::CallForVersion& version) {
        // CallForVersion derives from Success, and Success from ParseError, so the handlers go
        // from the narrowest to the widest. In another order a version request would print the
        // help or end as an error.
        std::cout << version.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::Success&) {
        std::cout << cli.help();
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        // The ValidationErrors thrown above for --stage are ParseErrors too, so they get the same
        // status as a failed CLI11 check.
        std::cerr << "quillaby: " << error.what() << "\n";
        return {std::nullopt, 2};
    }

    config.window.headless = headless;
    config.window.fullscreen = fullscreen;
    if (noInterpolation) config.smoothMotion = false;
    config.window.dpi = dpi;
    config.window.platform = platformName == "ios"       ? platform::PlatformKind::Ios
                             : platformName == "android" ? platform::PlatformKind::Android
                                                         : platform::PlatformKind::Desktop;
    config.window.assetDir = assets.empty() ? platform::defaultAssetDir() : assets;
    config.dataDir = dataDir;
    config.manualClock = headless || !options.script.empty();
    // Scripts check what was opened in the browser; nothing is really opened from them.
    config.recordingBrowser = headless || !options.script.empty();
    // A script's turns wait for the network, so its checks see loopback servers' answers.
    config.waitForNetwork = !options.script.empty();
    config.seed = seed;
    options.frames = frames;

    // An explicit --settings wins; otherwise a settings.json in the data folder is used when it
    // exists, and its absence is no error. With --data-dir saves the file looked for is
    // saves/settings.json.
    if (settingsFile.empty()) {
        const std::string folder = dataDir.empty() ? platform::userDataDir() : dataDir;
        if (std::filesystem::exists(folder + "/settings.json")) settingsFile = folder + "/settings.json";
    }
    if (!settingsFile.empty()) {
        std::string error;
        auto settings = platform::Settings::load(settingsFile, error);
        // A file that does not load stops the start, also when it was found in the data folder and
        // not named by the user.
        if (!settings) {
            std::cerr << "quillaby: " << error << "\n";
            return {std::nullopt, 2};
        }
        config.settings = *settings;
    }
    // One of these five options is enough to ask for a single play: --outcome alone plays level 1
    // with nut type 1. --debug-physics and --screenshot do not ask for one by themselves.
    if (level || nut || !replay.empty() || outcome || !record.empty()) {
        PlayOptions play;
        // As the game screen does: a level outside 1 to 3 is level 1.
        play.level = level && *level >= 1 && *level <= 3 ? *level : 1;
        play.nutType = nut.value_or(1);
        play.outcome = outcome;
        play.debugPhysics = debugPhysics;
        play.record = record;
        play.frames = frames;
        play.screenshot = options.screenshot;
        if (!replay.empty()) {
            std::string error;
            play.replay = play::Replay::load(replay, error);
            if (!play.replay) {
                std::cerr << "quillaby: --replay: " << error << "\n";
                return {std::nullopt, 2};
            }
            // The replay fixes everything that shaped its play.
            play.level = play.replay->level;
            play.nutType = play.replay->nutType;
            // These replace what --seed, --stage and --dpi set earlier in the function, so this
            // block must stay after those assignments.
            config.seed = play.replay->seed;
            config.window.stage = std::make_pair(play.replay->stageWidth, play.replay->stageHeight);
            config.window.dpi = play.replay->dpi;
        }
        options.play = std::move(play);
    }
    options.dumpLevel = dumpLevel;
    // --nut also fills options.play above, so --dump-level 2 --nut 3 returns both a play and a
    // dump of level 2 with nut type 3; the caller has to pick between them.
    if (dumpLevel) options.dumpNutType = nut.value_or(1);
    return {std::move(options), 0};
}

} // namespace app
