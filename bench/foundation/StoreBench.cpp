// The local store: a read, and a write flushed to disk, each a whole open-use-close as the game
// does it.
#include "platform/LocalStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillaby-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

void storeRead(benchmark::State& state) {
    const std::string dir = freshFolder();
    platform::LocalStore store(dir);
    {
        auto s = store.open();
        s.write("level_1_1", 31.2);
    }
    for (auto _ : state) benchmark::DoNotOptimize(store.open().readReal("level_1_1"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(storeRead);

void storeFlushedWrite(benchmark::State& state) {
    const std::string dir = freshFolder();
    platform::LocalStore store(dir);
    double value = 0;
    for (auto _ : state) {
        auto s = store.open();
        s.write("level_1_1", value += 0.01);
        benchmark::DoNotOptimize(s.flush());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(storeFlushedWrite)->Unit(benchmark::kMicrosecond);

} // namespace
