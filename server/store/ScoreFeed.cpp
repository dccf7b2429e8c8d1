#include "server/store/ScoreFeed.h"

#include "server/store/PostgresConnection.h"
#include "server/core/ServerLog.h"
#include "server/core/Validation.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace server {
namespace {

using Result = PostgresResult;
using Clock = PostgresConnection::Clock;

bool isScoreKey(int nutType, int level) { return nutType >= 1 && nutType <= 3 && level >= 1 && level <= 3; }

template <class Number>
bool readNumber(std::string_view& text, Number& value, char separator) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (separator == '\0') return text.empty();
    if (text.empty() || text.front() != separator) return false;
    text.remove_prefix(1);
    return true;
}

// A notification's payload, "nut lvl uid hundredths"; nothing when it is not one of ours.
std::optional<SubmittedScore> parsePayload(std::string_view text) {
    SubmittedScore score;
    if (!readNumber(text, score.nutType, ' ') || !readNumber(text, score.level, ' ')) return {};
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return {};
    score.uid = text.substr(0, space);
    text.remove_prefix(space + 1);
    if (!readNumber(text, score.hundredths, '\0')) return {};
    if (!isScoreKey(score.nutType, score.level) || !isUid(score.uid) || score.hundredths < 0) return {};
    return score;
}

// One row of COPY's text form, "uid\tnut\tlvl\thundredths\n", into index; rows this program
// did not write are left out.
void loadRow(std::string_view row, ScoreIndex& index) {
    if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
    const auto tab = row.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view uid = row.substr(0, tab);
    row.remove_prefix(tab + 1);
    int nutType = 0;
    int level = 0;
    std::int64_t hundredths = 0;
    if (!readNumber(row, nutType, '\t') || !readNumber(row, level, '\t') || !readNumber(row, hundredths, '\0')) return;
    if (isScoreKey(nutType, level) && isUid(uid)) index.keepLowest(uid, nutType, level, hundredths);
}

} // namespace

struct ScoreFeed::Listener {
    PostgresConnection connection;
    // When the heartbeat now in flight was sent; none is in flight when empty.
    std::optional<std::chrono::steady_clock::time_point> heartbeatSent;
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();

    PGconn* get() const { return connection.get(); }
    [[noreturn]] void fail(const std::string& what) const {
        throw StoreError("postgresql: score feed: " + what + ": " + connection.error());
    }
};

ScoreFeed::ScoreFeed(PostgresSettings given, Counter* reloads) : settings(std::move(given)), reloadCount(reloads) {
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) throw StoreError("postgresql: score feed: cannot make an eventfd");
    try {
        connectAndLoad();
    } catch (...) {
        close(wakeFd);
        throw;
    }
    thread = std::thread([this] { listen(); });
}

ScoreFeed::~ScoreFeed() {
    stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
    thread.join();
    close(wakeFd);
}

void ScoreFeed::findAll(int nutType, int level, const std::vector<std::string>& uids,
                        std::vector<BestScore>& found) const {
    if (!isScoreKey(nutType, level)) return;
    std::shared_lock lock(readMutex);
    index.findAll(nutType, level, uids, found);
}

std::optional<ScorePlace> ScoreFeed::placeOf(const std::string& uid, int nutType, int level) const {
    std::shared_lock lock(readMutex);
    return index.placeOf(uid, nutType, level);
}

std::vector<PairBest> ScoreFeed::bestsOf(const std::string& uid) const {
    std::shared_lock lock(readMutex);
    return index.bestsOf(uid);
}

void ScoreFeed::keepLowest(const std::vector<SubmittedScore>& stored) {
    if (stored.empty()) return;
    platform::MutexLock change(changeMutex);
    if (reloading) sinceReload.insert(sinceReload.end(), stored.begin(), stored.end());
    apply(stored);
}

void ScoreFeed::apply(const std::vector<SubmittedScore>& scores) {
    // Growing builds the larger copy while queries still read the old table (no one else
    // changes it: changeMutex is held), so that they wait for the swap alone.
    if (index.needsGrowthFor(scores.size())) {
        ScoreIndex bigger = index.grownFor(scores.size());
        std::unique_lock lock(readMutex);
        std::swap(index, bigger);
        index.takePlacesFrom(bigger);
        lock.unlock();
        bigger.releaseGradually();
    }
    constexpr std::size_t slice = 64;   // so that many changes never hold queries for long
    for (std::size_t start = 0; start < scores.size(); start += slice) {
        std::unique_lock lock(readMutex);
        for (std::size_t i = start; i < std::min(scores.size(), start + slice); ++i)
            index.keepLowest(scores[i].uid, scores[i].nutType, scores[i].level, scores[i].hundredths);
    }
}

void ScoreFeed::connectAndLoad() {
    auto fresh = std::make_unique<Listener>();
    PostgresConnection& db = fresh->connection;
    // Named, so that an operator (or a test) can tell it apart among the instance's connections;
    // an application_name in the address gives way to it. Every wait below ends at its bound, and
    // at once when the feed is closing.
    try {
        db.open(settings, Clock::time_point::max(), {{"application_name", applicationName}}, wakeFd);
    } catch (const StoreError& failure) {
        std::string_view reason = failure.what();
        if (reason.starts_with("postgresql: ")) reason.remove_prefix(12);
        throw StoreError("postgresql: score feed: " + std::string(reason));
    }
    const auto answerBy = [&] { return PostgresConnection::within(settings.answerWait); };
    // Listening first: every score committed after this is notified, and every one committed
    // before it is in the snapshot of the COPY below.
    if (Result listening = db.run((std::string("LISTEN ") + channelName).c_str(), answerBy());
        !listening || PQresultStatus(listening.get()) != PGRES_COMMAND_OK)
        fresh->fail("listening");
    {
        platform::MutexLock change(changeMutex);
        reloading = true;
        sinceReload.clear();
    }
    const auto stopReloading = [this] {
        platform::MutexLock change(changeMutex);
        reloading = false;
        sinceReload.clear();
    };
    ScoreIndex loaded;
    try {
        // Sized for the table from the planner's estimate (no scan), so that the load does not
        // rehash the table a dozen times on the way.
        if (Result estimate = db.run("SELECT reltuples::BIGINT FROM pg_class WHERE oid = 'scores'::regclass", answerBy());
            estimate && PQresultStatus(estimate.get()) == PGRES_TUPLES_OK && PQntuples(estimate.get()) == 1) {
            std::int64_t rows = 0;
            const char* text = PQgetvalue(estimate.get(), 0, 0);
            std::from_chars(text, text + std::strlen(text), rows);
            if (rows > 0) loaded = loaded.grownFor(static_cast<std::size_t>(rows));
        }
        if (db.broken()) fresh->fail("estimating the scores");
        // The load may take far longer than any other statement (millions of rows): it runs
        // under a bound of its own, and the wait for each piece of it under the usual one.
        const bool bounded = settings.answerWait.count() != 0;
        const auto loadWait = std::max(reloadWait, settings.answerWait);
        if (bounded) {
            const std::string bound = "SET statement_timeout = " + std::to_string(loadWait.count());
            db.require(db.run(bound.c_str(), answerBy()), "score feed: bounding the load");
        }
        const auto loadBy = bounded ? PostgresConnection::within(loadWait + std::chrono::seconds(1)) : Clock::time_point::max();
        if (Result copying = db.run("COPY scores (uid, nut, lvl, hundredths) TO STDOUT", answerBy());
            !copying || PQresultStatus(copying.get()) != PGRES_COPY_OUT)
            fresh->fail("loading the scores");
        char* row = nullptr;
        int length = 0;
        while ((length = PQgetCopyData(fresh->get(), &row, 1)) >= 0) {
            if (length == 0) {
                if (!db.await(POLLIN, PostgresConnection::within(settings.answerWait, loadBy)) ||
                    PQconsumeInput(fresh->get()) != 1)
                    fresh->fail("loading the scores");
                continue;
            }
            loadRow(std::string_view(row, static_cast<std::size_t>(length)), loaded);
            PQfreemem(row);
        }
        if (length == -2) fresh->fail("loading the scores");
        for (Result rest = db.next(answerBy()); rest; rest = db.next(answerBy()))
            if (PQresultStatus(rest.get()) != PGRES_COMMAND_OK) fresh->fail("loading the scores");
        if (db.broken()) fresh->fail("loading the scores");
        if (bounded) db.require(db.run("RESET statement_timeout", answerBy()), "score feed: ending the load's bound");
    } catch (...) {
        stopReloading();
        throw;
    }
    {
        platform::MutexLock change(changeMutex);
        // What this instance stored while the load ran may have missed its snapshot, and its
        // notification is still to be read: it must not vanish from the index meanwhile.
        for (const auto& score : sinceReload) loaded.keepLowest(score.uid, score.nutType, score.level, score.hundredths);
        reloading = false;
        sinceReload.clear();
        std::unique_lock lock(readMutex);
        std::swap(index, loaded);
    }
    loaded.releaseGradually();
    backendPid = PQbackendPID(fresh->get());
    listener = std::move(fresh);
    linked = true;
    ++completedLoads;
}

void ScoreFeed::listen() {
    pthread_setname_np(pthread_self(), "pg-feed");
    std::vector<SubmittedScore> arrived;
    while (!stopping) {
        try {
            if (!listener) {
                connectAndLoad();
                if (reloadCount) reloadCount->add();
                // Never left out: it ends whatever lines of the outage the limit kept.
                logAlways(Severity::Notice, "postgresql: score feed: reconnected and reloaded every score");
            }
            PGconn* pg = listener->get();
            const auto now = std::chrono::steady_clock::now();
            if (listener->heartbeatSent && now - *listener->heartbeatSent > heartbeatWait)
                throw StoreError("postgresql: score feed: the database stopped answering");
            if (!listener->heartbeatSent && now - listener->lastHeard > heartbeatEvery) {
                if (PQsendQuery(pg, "SELECT 1") != 1) listener->fail("checking the connection");
                listener->heartbeatSent = now;
            }
            if (PQflush(pg) < 0) listener->fail("checking the connection");
            // What libpq has read (last time round, or during the load) before waiting for more.
            arrived.clear();
            while (PGnotify* note = PQnotifies(pg)) {
                if (auto score = parsePayload(note->extra)) arrived.push_back(std::move(*score));
                PQfreemem(note);
            }
            if (!arrived.empty()) {
                listener->lastHeard = std::chrono::steady_clock::now();
                lastNotified = listener->lastHeard.time_since_epoch().count();
                platform::MutexLock change(changeMutex);
                apply(arrived);
            }
            pollfd waits[2] = {{PQsocket(pg), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(waits, 2, 250);
            if (stopping) break;
            const bool readable = ready > 0 && (waits[0].revents & (POLLIN | POLLERR | POLLHUP));
            if (readable && (PQconsumeInput(pg) != 1 || PQstatus(pg) != CONNECTION_OK))
                listener->fail("lost the connection");
            while (readable && PQisBusy(pg) == 0) {
                Result result(PQgetResult(pg));
                if (!result) {
                    if (listener->heartbeatSent) {
                        listener->heartbeatSent.reset();
                        listener->lastHeard = std::chrono::steady_clock::now();
                    }
                    break;
                }
                if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) listener->fail("checking the connection");
            }
        } catch (const std::exception& failure) {   // a StoreError, or no memory for a reload
            if (listener) logProblem(failure.what());
            listener.reset();
            linked = false;
            backendPid = 0;
            pollfd wake{wakeFd, POLLIN, 0};
            poll(&wake, 1, static_cast<int>(reconnectPause.count()));
        }
    }
}

ScoreFeed::State ScoreFeed::state() const {
    const auto notified = lastNotified.load();
    std::optional<std::chrono::steady_clock::duration> since;
    if (notified != 0)
        since = std::chrono::steady_clock::now() - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(notified));
    return {linked.load(), since};
}

std::size_t ScoreFeed::size() const {
    std::shared_lock lock(readMutex);
    return index.size();
}

} // namespace server
