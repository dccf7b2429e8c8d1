// Submissions while a large SQLite database is copied: a store of SIZE_MB megabytes of scores
// with their plays, a probe storing one submission after another, first alone for SECONDS and then
// while `backupThen` copies the file (the copy's steps between commits, then its sync). Prints the
// probe's p50, p99 and longest wait in both runs side by side, and how long the copy took.
// Usage: backup-stall [SIZE_MB=1024] [SECONDS=3] [DIR=the temporary folder]
#include "server/store/SqliteScoreStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Waits {
    double p50Ms = 0, p99Ms = 0, longestMs = 0;
    std::size_t count = 0;
};

Waits summary(std::vector<double> ms) {
    Waits waits;
    if (ms.empty()) return waits;
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back(), ms.size()};
}

// Stores one score after another until stop, each waiting for its commit; the waits in ms.
std::vector<double> probe(server::SqliteScoreStore& store, std::atomic<bool>& stop, int& uid) {
    std::vector<double> ms;
    while (!stop) {
        std::promise<void> stored;
        const auto sent = Clock::now();
        store.submitThen({std::to_string(uid++), 2, 2, 100}, [&stored](server::Outcome) { stored.set_value(); });
        stored.get_future().wait();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ms;
}

void seed(const std::string& file, long megabytes) {
    { server::SqliteScoreStore made(file); }   // the schema
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO scores (nut, lvl, uid, hundredths, replay) VALUES (1, 1, ?1, ?2, ?3)", -1, &insert,
                       nullptr);
    std::mt19937 random(7);
    std::string play(1000, ' ');
    const long rows = megabytes * 1024 * 1024 / 4600;   // a row of a 1000-byte play takes about 4.6 KB here
    for (long i = 0; i < rows; ++i) {
        for (char& c : play) c = static_cast<char>(random());
        const std::string uid = std::to_string(10'000'000 + i);
        sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, i);
        sqlite3_bind_blob(insert, 3, play.data(), static_cast<int>(play.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 1024;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::filesystem::path base = argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path();
    const auto dir = base / ("quillaby-backup-stall-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "scores.sqlite").string();
    seed(file, megabytes);
    std::printf("database: %.0f MB\n", double(std::filesystem::file_size(file)) / 1e6);
    Waits idle, during;
    double copySeconds = 0;
    {
        server::SqliteScoreStore store(file);
        int uid = 1;
        std::atomic<bool> stop{false};
        auto quiet = std::async(std::launch::async, [&] { return probe(store, stop, uid); });
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        idle = summary(quiet.get());
        stop = false;
        auto busy = std::async(std::launch::async, [&] { return probe(store, stop, uid); });
        std::promise<std::string> copied;
        const auto started = Clock::now();
        store.backupThen((dir / "copy.sqlite").string(), [&copied](server::Outcome outcome) { copied.set_value(outcome.reason()); });
        const std::string error = copied.get_future().get();
        copySeconds = std::chrono::duration<double>(Clock::now() - started).count();
        stop = true;
        during = summary(busy.get());
        if (!error.empty()) std::fprintf(stderr, "the copy failed: %s\n", error.c_str());
    }
    std::filesystem::remove_all(dir);
    std::printf("copy took %.1f s\n%-14s %10s %10s %12s %8s\n", copySeconds, "run", "p50 ms", "p99 ms", "longest ms", "stored");
    for (const auto& [name, w] : {std::pair{"idle", idle}, std::pair{"during a copy", during}})
        std::printf("%-14s %10.3f %10.3f %12.3f %8zu\n", name, w.p50Ms, w.p99Ms, w.longestMs, w.count);
    return 0;
}
