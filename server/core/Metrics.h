// Metrics: the counters and histograms the service's parts keep for its metrics page, and the
// writer of that page in Prometheus' text exposition format (version 0.0.4). Counting is a
// relaxed atomic add, so the hot paths take no lock for it; a scrape reads each figure once and
// may see one a moment newer than another.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace server {

class Counter {
public:
    void add(std::uint64_t count = 1) { value.fetch_add(count, std::memory_order_relaxed); }
    std::uint64_t read() const { return value.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> value{0};
};

// Upper bounds of histogram buckets, increasing (the +Inf bucket is implied).
// From 10 µs: a query answered from memory takes tens of microseconds, and a lowest bucket
// above that would put every one of them into it.
inline constexpr std::array<double, 19> latencyBuckets = {0.00001, 0.000025, 0.00005, 0.0001, 0.00025, 0.0005, 0.001,
                                                         0.0025,  0.005,    0.01,    0.025,  0.05,    0.1,    0.25,
                                                         0.5,     1,        2.5,     5,      10};
inline constexpr std::array<double, 13> waitBuckets = {0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,   1,     2.5,  5,     10,   30};
inline constexpr std::array<double, 11> playBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5};
inline constexpr std::array<double, 12> batchBuckets = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096};

class Histogram {
public:
    static constexpr std::size_t maxBounds = 20;
    // bounds: at most maxBounds, increasing, with static storage.
    explicit Histogram(std::span<const double> bounds) : upper(bounds.first(std::min(bounds.size(), maxBounds))) {}

    void observe(double value) {
        std::size_t bucket = 0;
        while (bucket < upper.size() && value > upper[bucket]) ++bucket;
        counts[bucket].fetch_add(1, std::memory_order_relaxed);
        sum.fetch_add(value, std::memory_order_relaxed);
    }
    void observe(std::chrono::steady_clock::duration took) {
        observe(std::chrono::duration<double>(took).count());
    }

    std::span<const double> bounds() const { return upper; }
    // Observations in bucket i alone (i == bounds().size(): above the last bound).
    std::uint64_t inBucket(std::size_t i) const { return counts[i].load(std::memory_order_relaxed); }
    double total() const { return sum.load(std::memory_order_relaxed); }

private:
    std::span<const double> upper;
    std::array<std::atomic<std::uint64_t>, maxBounds + 1> counts{};
    std::atomic<double> sum{0};
};

// The page, family by family: family() opens one with its HELP and TYPE lines, then its samples.
// Names and label values come from this program; label values are escaped all the same.
class MetricsText {
public:
    using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // type: "counter", "gauge" or "histogram".
    void family(std::string_view name, std::string_view type, std::string_view help);
    void sample(std::string_view name, Labels labels, double value);
    void sample(std::string_view name, Labels labels, std::uint64_t value);
    void sample(std::string_view name, std::uint64_t value) { sample(name, {}, value); }
    // name's _bucket (cumulative, with le), _sum and _count lines; _count is the +Inf bucket, so
    // the two always agree.
    void histogram(std::string_view name, Labels labels, const Histogram& histogram);
    void histogram(std::string_view name, const Histogram& histogram) { this->histogram(name, {}, histogram); }

    std::string take() { return std::move(text); }

    // The content type of the page.
    static constexpr const char* contentType = "text/plain; version=0.0.4; charset=utf-8";

private:
    void labelled(std::string_view name, Labels labels, std::string_view extraName = {}, std::string_view extraValue = {});
    std::string text;
};

// The service's routes as the metrics page names them; Web is a file of the web build, Other
// anything else (an unknown path).
enum class Endpoint { Submit, Query, Replay, External, Icon, Healthz, Readyz, Metrics, Web, Other, Place, Records };
inline constexpr std::size_t endpointCount = 12;
std::string_view nameOf(Endpoint endpoint);

// The requests the HTTP front answered, by endpoint and status, and how long each took from its
// headers' arrival to its answer's queueing. Recorded by the front's threads as requests complete.
class RequestMetrics {
public:
    // status: the answer's, 0 when none was sent (the client went away first).
    void record(Endpoint endpoint, int status, std::chrono::steady_clock::duration took);
    void write(MetricsText& text) const;

    // The front's connections, kept by its threads.
    std::atomic<std::int64_t> connectionsOpen{0};
    Counter connectionsRefused;         // closed at once: the address (or the whole service) at its limit
    std::atomic<bool> draining{false};

private:
    static constexpr int lowestStatus = 100, highestStatus = 599;
    struct PerEndpoint {
        // [0]: no answer; [1 + status - lowestStatus]: that status; the last: any other.
        std::array<Counter, highestStatus - lowestStatus + 3> byStatus{};
        Histogram seconds{latencyBuckets};
    };
    std::array<PerEndpoint, endpointCount> endpoints{};
};

} // namespace server
