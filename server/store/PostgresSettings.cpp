/*
 * Turns a database address into libpq parameters and the two waits the service enforces itself.
 * libpq parses the address, the defaults fill the keywords left empty, and statement_timeout is
 * then found in, or added to, the options text. Both waits are read back from the finished
 * parameters, so the service's own bounds follow the values that libpq and the database are given.
 */
#include "server/store/PostgresSettings.h"

#include "server/store/ScoreStore.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <memory>

namespace server {
namespace {

// statement_timeout is absent because it is a server setting, not a libpq keyword; it travels
// inside options.
constexpr std::pair<const char*, const char*> defaults[] = {
    {"connect_timeout", "2"},   {"keepalives", "1"},          {"keepalives_idle", "10"},
    {"keepalives_interval", "3"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"},
};
constexpr const char* defaultStatementTimeout = "3000";
// Lets the database's own time-out error arrive before the service gives up on the connection.
constexpr std::chrono::milliseconds answerMargin{1000};

// A whole number, or a whole number of a unit PostgreSQL's settings take; milliseconds.
std::chrono::milliseconds duration(std::string_view text, std::string_view defaultUnit, const std::string& what) {
    long long amount = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), amount);
    std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    if (unit.empty()) unit = defaultUnit;
    // Milliseconds per unit; 0 marks microseconds, which are divided and rounded up, so 1500us
    // gives 2 ms and a small bound never becomes 0, no bound.
    constexpr std::pair<std::string_view, long long> units[] = {
        {"us", 0}, {"ms", 1}, {"s", 1000}, {"min", 60'000}, {"h", 3'600'000}, {"d", 86'400'000}};
    // The cap keeps the product in range: under 10^9 days is under 8.64 * 10^16 ms.
    if (fault == std::errc() && amount >= 0 && amount < 1'000'000'000)
        for (const auto& [name, scale] : units)
            if (unit == name) return std::chrono::milliseconds(scale ? amount * scale : (amount + 999) / 1000);
    throw StoreError("postgresql: " + what + " is not a duration: " + std::string(text));
}

// Where options sets statement_timeout ("-c statement_timeout=5s" or "--statement_timeout=5s"):
// the position of its value, or npos.
std::size_t statementTimeoutAt(const std::string& options) {
    constexpr std::string_view name = "statement_timeout=";
    for (std::size_t at = options.find(name); at != std::string::npos; at = options.find(name, at + 1)) {
        const char before = at ? options[at - 1] : ' ';
        // Skips longer names that merely end in this one, such as idle_statement_timeout.
        if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_') return at + name.size();
    }
    return std::string::npos;
}

} // namespace

std::string PostgresSettings::value(const std::string& keyword) const {
    for (const auto& [key, given] : params)
        if (key == keyword) return given;
    return {};
}

PostgresSettings PostgresSettings::fromAddress(const std::string& address) {
    char* fault = nullptr;
    struct Free {
        void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
    };
    std::unique_ptr<PQconninfoOption, Free> parsed(PQconninfoParse(address.c_str(), &fault));
    if (!parsed) {
        std::string reason = fault ? fault : "out of memory";
        PQfreemem(fault);
        while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
        throw StoreError("postgresql: the database address does not read: " + reason);
    }
    PostgresSettings settings;
    // The array ends at a null keyword; val is null for whatever the address does not name.
    for (const PQconninfoOption* option = parsed.get(); option->keyword; ++option)
        if (option->val) settings.params.emplace_back(option->keyword, option->val);
    for (const auto& [keyword, given] : defaults)
        if (settings.value(keyword).empty()) settings.params.emplace_back(keyword, given);

    std::string* options = nullptr;
    for (auto& [key, given] : settings.params)
        if (key == "options") options = &given;
    // options points into params, so nothing may be appended to params from here on.
    if (!options) options = &settings.params.emplace_back("options", "").second;
    std::size_t at = statementTimeoutAt(*options);
    if (at == std::string::npos) {
        if (!options->empty()) *options += ' ';
        *options += "-c statement_timeout=";
        // Taken between the two appends, so at marks the value's first digit, as
        // statementTimeoutAt would.
        at = options->size();
        *options += defaultStatementTimeout;
    }
    // The value ends at the next space or the end of the text: "-c statement_timeout=5s -c x=1"
    // gives 5s, 5000 ms.
    const auto statementTimeout =
        duration(std::string_view(*options).substr(at, options->find(' ', at) - at), "ms", "statement_timeout");

    // libpq takes whole seconds here, and raises 1 to 2.
    auto connectTimeout = duration(settings.value("connect_timeout"), "s", "connect_timeout");
    if (connectTimeout == std::chrono::seconds(1)) connectTimeout = std::chrono::seconds(2);
    settings.connectWait = connectTimeout;
    // By default 3000 + 1000 = 4000 ms; 0 must stay 0, since adding the margin would turn no bound
    // into one second.
    settings.answerWait = statementTimeout.count() ? statementTimeout + answerMargin : std::chrono::milliseconds{0};
    return settings;
}

} // namespace server
