// The whole game on a data folder it cannot use: it starts with the options' defaults.
#include "app/Main.h"
#include "platform/Log.h"
#include "support/HeadlessGame.h"

#include <gtest/gtest.h>

#include <fstream>

using testsupport::TempDir;

namespace {

struct QuietLog {
    QuietLog() { platform::setLogQuiet(true); }
    ~QuietLog() { platform::setLogQuiet(false); }
};

} // namespace

TEST(LocalStore, TheGameStartsWithDefaultsOnAnUnusableFolder) {
    QuietLog quiet;
    TempDir dir;
    std::ofstream(dir.file("plain-file")) << "x";
    testsupport::HeadlessOptions options;
    options.dataDir = dir.file("plain-file/data");
    testsupport::HeadlessGame game(options);
    game.launch();
    EXPECT_TRUE(game.main().musicOn());
    EXPECT_TRUE(game.main().soundOn());
    EXPECT_TRUE(game.main().musicPlaying());
}
