/*
 * Turns counters and histograms into the text of the metrics page, and files each answered request
 * under its endpoint and status. RequestMetrics::record() bumps atomics, which write() later reads
 * without a lock and passes to MetricsText. MetricsText only appends to one string, so the order
 * of calls is the order of the page: a family() call has to come directly before the samples that
 * belong to it.
 */
#include "server/core/Metrics.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace server {
namespace {

// Infinities and NaN are spelled out by hand because to_chars would write "inf" and "nan", while
// the format wants "+Inf", "-Inf" and "NaN".
void appendNumber(std::string& text, double value, std::chars_format format = std::chars_format::general) {
    if (std::isinf(value)) {
        text += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    if (std::isnan(value)) {
        text += "NaN";
        return;
    }
    char digits[64];
    auto written = std::to_chars(digits, digits + sizeof digits, value, format);
    // Fixed notation of a huge value (1e100 needs 101 digits) overflows the buffer; the shortest
    // form, "1e+100", fits for every finite double.
    if (written.ec != std::errc{}) written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

void appendNumber(std::string& text, std::uint64_t value) {
    char digits[24];
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code is not looked at.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void appendEscaped(std::string& text, std::string_view value) {
    for (const char c : value) {
        // The backslash goes in front and the character itself follows below; a line break is
        // replaced whole, since a raw one would end the sample's line.
        if (c == '\\' || c == '"') text += '\\';
        if (c == '\n') {
            text += "\\n";
            continue;
        }
        text += c;
    }
}

} // namespace

void MetricsText::family(std::string_view name, std::string_view type, std::string_view help) {
    text += "# HELP ";
    text += name;
    text += ' ';
    // HELP text escapes only backslashes and line breaks; unlike in a label value, a double quote
    // stands as it is.
    for (const char c : help) {
        if (c == '\\') text += "\\\\";
        else if (c == '\n') text += "\\n";
        else text += c;
    }
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
}

// Writes the name and its label set without the value. The extra label comes last and lets
// histogram() add "le" to labels it cannot extend, an initializer_list being fixed; with no labels
// at all the braces are left out too.
void MetricsText::labelled(std::string_view name, Labels labels, std::string_view extraName, std::string_view extraValue) {
    text += name;
    if (labels.size() == 0 && extraName.empty()) return;
    text += '{';
    bool first = true;
    const auto label = [&](std::string_view key, std::string_view value) {
        if (!first) text += ',';
        first = false;
        text += key;
        text += "=\"";
        appendEscaped(text, value);
        text += '"';
    };
    for (const auto& [key, value] : labels) label(key, value);
    if (!extraName.empty()) label(extraName, extraValue);
    text += '}';
}

void MetricsText::sample(std::string_view name, Labels labels, double value) {
    labelled(name, labels);
    text += ' ';
    appendNumber(text, value);
    text += '\n';
}

void MetricsText::sample(std::string_view name, Labels labels, std::uint64_t value) {
    labelled(name, labels);
    text += ' ';
    appendNumber(text, value);
    text += '\n';
}

void MetricsText::histogram(std::string_view name, Labels labels, const Histogram& histogram) {
    const std::string bucket = std::string(name) + "_bucket";
    const auto bounds = histogram.bounds();
    // Buckets are stored apart but written cumulatively: counts of 3, 2 and 1 come out as 3, 5 and
    // 6. The loop runs one past the last bound to take in the +Inf bucket.
    std::uint64_t below = 0;
    std::string bound;
    for (std::size_t i = 0; i <= bounds.size(); ++i) {
        below += histogram.inBucket(i);
        bound.clear();
        // As other exporters write them ("0.0005", not "5e-04"), so that a query naming a bucket finds it.
        if (i < bounds.size()) appendNumber(bound, bounds[i], std::chars_format::fixed);
        else bound = "+Inf";
        labelled(bucket, labels, "le", bound);
        text += ' ';
        appendNumber(text, below);
        text += '\n';
    }
    // The sum is a separate atomic read after the buckets, so observations made during a scrape
    // may be in it and not yet in the count.
    sample(std::string(name) + "_sum", labels, histogram.total());
    sample(std::string(name) + "_count", labels, below);
}

std::string_view nameOf(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::Submit: return "submit";
    case Endpoint::Query: return "query";
    case Endpoint::Replay: return "replay";
    case Endpoint::External: return "external";
    case Endpoint::Icon: return "icon";
    case Endpoint::Healthz: return "healthz";
    case Endpoint::Readyz: return "readyz";
    case Endpoint::Metrics: return "metrics";
    case Endpoint::Web: return "web";
    case Endpoint::Other: return "other";
    case Endpoint::Place: return "place";
    case Endpoint::Records: return "records";
    }
    // Reached only by a value that is no enumerator; the switch has no default, so a compiler can
    // warn when a new endpoint lacks a name.
    return "other";
}

void RequestMetrics::record(Endpoint endpoint, int status, std::chrono::steady_clock::duration took) {
    // The enumerator's value is the index, unchecked: a new endpoint needs endpointCount raised
    // with it, or this reaches past the array.
    auto& counted = endpoints[static_cast<std::size_t>(endpoint)];
    std::size_t slot = 0;
    // 200 goes to slot 101 and 599 to slot 500; 0 stays in slot 0, and anything else, such as 700,
    // lands in the last slot, 501.
    if (status >= lowestStatus && status <= highestStatus) slot = static_cast<std::size_t>(1 + status - lowestStatus);
    else if (status != 0) slot = counted.byStatus.size() - 1;
    counted.byStatus[slot].add();
    // Requests without an answer are counted but not timed, so an endpoint's duration count leaves
    // out its "none" requests.
    if (status != 0) counted.seconds.observe(took);
}

void RequestMetrics::write(MetricsText& text) const {
    text.family("quillaby_scores_requests_total", "counter",
                "Requests answered, by endpoint and status (status \"none\": the client went away before the answer).");
    for (std::size_t e = 0; e < endpointCount; ++e) {
        const std::string_view endpoint = nameOf(static_cast<Endpoint>(e));
        const auto& byStatus = endpoints[e].byStatus;
        for (std::size_t slot = 0; slot < byStatus.size(); ++slot) {
            const std::uint64_t count = byStatus[slot].read();
            // Each endpoint has 502 slots, nearly all of them zero; a status gets its line once it
            // has occurred.
            if (count == 0) continue;
            // Undoes record()'s slot arithmetic: slot 101 gives 100 + 101 - 1 = 200. The string
            // must be a named local, as the labels only view it.
            const std::string status = slot == 0                     ? std::string("none")
                                       : slot + 1 == byStatus.size() ? std::string("other")
                                                                     : std::to_string(lowestStatus + static_cast<int>(slot) - 1);
            text.sample("quillaby_scores_requests_total", {{"endpoint", endpoint}, {"status", status}}, count);
        }
    }
    text.family("quillaby_scores_request_duration_seconds", "histogram",
                "Time from a request's headers to its answer, by endpoint (answered requests only).");
    for (std::size_t e = 0; e < endpointCount; ++e)
        text.histogram("quillaby_scores_request_duration_seconds", {{"endpoint", nameOf(static_cast<Endpoint>(e))}},
                       endpoints[e].seconds);
    text.family("quillaby_scores_connections_open", "gauge", "Client connections open now.");
    // Clamped while still signed: -1 cast straight to unsigned would show as 18446744073709551615.
    text.sample("quillaby_scores_connections_open",
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, connectionsOpen.load(std::memory_order_relaxed))));
    text.family("quillaby_scores_connections_refused_total", "counter",
                "Connections closed at once because their address held --connections-per-address already "
                "(or the service its whole limit).");
    text.sample("quillaby_scores_connections_refused_total", connectionsRefused.read());
    text.family("quillaby_scores_draining", "gauge", "1 while the service drains after SIGTERM, else 0.");
    text.sample("quillaby_scores_draining", std::uint64_t{draining.load() ? 1u : 0u});
}

} // namespace server
