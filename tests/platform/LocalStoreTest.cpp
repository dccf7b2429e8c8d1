// The local store: typed values, absence, durability across opens, and the bad files it must
// survive without losing the game.
#include "platform/LocalStore.h"
#include "platform/Log.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using platform::LocalStore;
using testsupport::TempDir;

namespace {

// Silences the log for the guard's lifetime. The destructor always switches the log back on
// instead of restoring an earlier setting, so two guards must not be nested: the inner one's end
// would end the quiet for the outer one too.
struct QuietLog {
    QuietLog() { platform::setLogQuiet(true); }
    ~QuietLog() { platform::setLogQuiet(false); }
};

// Looks at the folder's own entries without descending, so a folder that was moved aside counts
// once whatever it holds. rfind with position 0 can match only at the very start of the name,
// which makes it a prefix test.
std::size_t filesAside(const std::string& dir) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("diskCache.sqlite.corrupt-", 0) == 0) ++count;
    return count;
}

} // namespace

TEST(LocalStore, ValuesComeBackWithTheirTypeAcrossOpens) {
    TempDir dir;
    {
        // Both the handle and the store end with this scope, so the values read below have to come
        // from what was kept on disk.
        LocalStore store(dir.path());
        auto s = store.open();
        s.write("options_music", false);
        s.write("level_1_1", 31.2);
        // As a number this id would lie above 2^53 and lose its last digits in a double. A string
        // literal also converts to bool more readily than to std::string, so the text read back
        // shows that neither happened.
        s.write("facebook_uid", "100001234567890123");
        s.write("expDate", platform::TimePoint{1'800'000'000'123});
        s.write("facebook_friends", platform::Records{{{"uid", "7"}}, {{"uid", "0042"}}});
        ASSERT_TRUE(s.flush());
    }
    LocalStore store(dir.path());
    auto s = store.open();
    EXPECT_EQ(s.readBool("options_music"), false);            // a stored false is present
    EXPECT_EQ(s.readReal("level_1_1"), 31.2);
    EXPECT_EQ(s.readText("facebook_uid"), "100001234567890123");
    EXPECT_EQ(s.readTime("expDate"), platform::TimePoint{1'800'000'000'123});
    EXPECT_EQ(s.readRecords("facebook_friends"), (platform::Records{{{"uid", "7"}}, {{"uid", "0042"}}}));
}

TEST(LocalStore, WrongTypesClearedAndUnwrittenKeysAllReadAsAbsent) {
    TempDir dir;
    LocalStore store(dir.path());
    {
        auto s = store.open();
        s.write("options_sfx", true);
        s.write("level_2_3", 12.5);
        s.write("facebook_name", "Ada");
        s.clear("facebook_name");
    }
    auto s = store.open();
    // A key that holds another type is not converted: true does not read as 1.0, nor 12.5 as true.
    EXPECT_EQ(s.readReal("options_sfx"), std::nullopt);
    EXPECT_EQ(s.readText("options_sfx"), std::nullopt);
    EXPECT_EQ(s.readBool("level_2_3"), std::nullopt);
    EXPECT_EQ(s.readRecords("level_2_3"), std::nullopt);
    EXPECT_EQ(s.readText("facebook_name"), std::nullopt);
    EXPECT_FALSE(s.has("facebook_name"));
    EXPECT_EQ(s.readReal("level_3_3"), std::nullopt);
}

TEST(LocalStore, AnUnreadableStoreIsMovedAsideAndAFreshOneUsed) {
    struct Case {
        const char* why;
        std::function<void(const std::string& file)> spoil;
    };
    const Case cases[] = {
        {"random bytes",
         [](const std::string& file) {
             // The fixed seed gives the same bytes on every run.
             std::mt19937 random(7);
             std::ofstream out(file, std::ios::binary);
             for (int i = 0; i < 8192; ++i) out.put(char(random()));
         }},
        {"truncated store",
         [](const std::string& file) {
             {
                 // The store takes a folder, so the file's parent is passed. The inner scope
                 // closes the store before the file is cut.
                 LocalStore store(fs::path(file).parent_path().string());
                 auto s = store.open();
                 for (int i = 0; i < 500; ++i) s.write("key" + std::to_string(i), std::string(100, 'x'));
             }
             // The start of the file survives the cut, so the damage does not show in its first
             // bytes.
             fs::resize_file(file, fs::file_size(file) / 2 + 100);
         }},
        {"a folder in its place", [](const std::string& file) { fs::create_directories(file + "/inside"); }},
    };
    QuietLog quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        // The spoiling must come before the store is constructed, since the move aside is already
        // expected right after construction.
        c.spoil(dir.file("diskCache.sqlite"));
        LocalStore store(dir.path());
        EXPECT_FALSE(store.inMemory());
        EXPECT_EQ(filesAside(dir.path()), 1u);
        {
            auto s = store.open();
            s.write("options_music", true);
            EXPECT_TRUE(s.flush());
        }
        EXPECT_EQ(store.open().readBool("options_music"), true);
    }
}

TEST(LocalStore, AnUnusableFolderLeavesAStoreForThisRunOnly) {
    QuietLog quiet;
    TempDir dir;
    std::ofstream(dir.file("plain-file")) << "x";
    LocalStore store(dir.file("plain-file/data"));             // its parent is a file
    EXPECT_TRUE(store.inMemory());
    {
        auto s = store.open();
        s.write("level_1_1", 9.5);
    }
    // The writing handle is gone by now, so the value in memory belongs to the store and not to a
    // handle.
    EXPECT_EQ(store.open().readReal("level_1_1"), 9.5);
}
