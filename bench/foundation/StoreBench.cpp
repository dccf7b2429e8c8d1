// The local store: a read, and a write flushed to disk, each a whole open-use-close as the game
// does it.
#include "platform/LocalStore.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void storeRead(benchmark::State& state) {
    const testsupport::TempDir dir;
    platform::LocalStore store(dir.path());
    {
        auto s = store.open();
        s.write("level_1_1", 31.2);
    }
    for (auto _ : state) benchmark::DoNotOptimize(store.open().readReal("level_1_1"));
}
BENCHMARK(storeRead);

void storeFlushedWrite(benchmark::State& state) {
    const testsupport::TempDir dir;
    platform::LocalStore store(dir.path());
    double value = 0;
    for (auto _ : state) {
        auto s = store.open();
        s.write("level_1_1", value += 0.01);
        benchmark::DoNotOptimize(s.flush());
    }
}
BENCHMARK(storeFlushedWrite)->Unit(benchmark::kMicrosecond);

} // namespace
