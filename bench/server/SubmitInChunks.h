// submitInChunks: fills a store with `count` scores the way a busy service does, a chunk of them in
// flight at once so that its commits carry many rows, waiting for each chunk's answers before the
// next. scoreOf(n) makes the n-th score; afterChunk(stored) runs once each chunk is in.
#pragma once
#include "server/store/ScoreStore.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>

namespace benchserver {

template <class ScoreOf, class AfterChunk>
void submitInChunks(server::ScoreStore& store, long count, ScoreOf scoreOf, AfterChunk afterChunk) {
    constexpr long chunk = 20'000;
    for (long first = 0; first < count; first += chunk) {
        const long end = std::min(count, first + chunk);
        auto left = std::make_shared<std::atomic<long>>(end - first);
        std::promise<void> all;
        auto finished = all.get_future();
        for (long n = first; n < end; ++n)
            store.submitThen(scoreOf(n), [left, &all](server::Outcome) { if (--*left == 0) all.set_value(); });
        finished.wait();
        afterChunk(end);
    }
}

} // namespace benchserver
