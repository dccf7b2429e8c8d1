// The metrics page of quillaby-scores as a real process, read with the Prometheus client's parser
// (tests/server/read_metrics.py) after submissions that are stored, not better, and refused for
// each reason a client can cause, queries, and a store that fails; in each --verify mode, on
// SQLite and on PostgreSQL.
#include "support/FacebookServer.h"
#include "support/ServiceProcess.h"
#include "support/SuitePlay.h"

#include "play/Score.h"

#include "platform/BuildIdentity.h"
#include "play/PlayVersion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace {

using testsupport::FacebookServer;
using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;
using servertest::subPath;

// The page's samples by name and sorted labels, as the parser read them; empty (and the test
// failed) when the page is not sound Prometheus text.
nlohmann::json readMetrics(const TempDir& dir, const std::string& page) {
    // The page goes through a file because the parser script takes a path as its argument; the
    // file is in the test's own TempDir, and a second call writes over the first page.
    const std::string file = dir.file("metrics.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(file) << page;
    // 2>&1 folds the script's error text into the pipe, so a failure below can show why the page
    // was turned down. On success the output has to be JSON alone, as all of it is parsed.
    const std::string command = "/usr/bin/python3 " QUILLABY_SOURCE_DIR "/tests/server/read_metrics.py " + file + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string output;
    char chunk[4096];
    // Reads to the end of the output before pclose, so the script is never cut off while it still
    // writes. Only the bytes fread returned are appended, as the last chunk is usually short.
    for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, read);
    // pclose waits for the script and returns its exit status; anything but 0 fails the test, and
    // the null JSON returned counts as empty() for the caller's ASSERT_FALSE.
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << "the page does not read as Prometheus text:\n" << output << "\n" << page;
        return {};
    }
    return nlohmann::json::parse(output);
}

// The value of a sample, -1 (and the test failed) when the page has none.
double value(const nlohmann::json& samples, const std::string& name) {
    // Looked up first because operator[] on a const json must not be given a key it lacks.
    // ADD_FAILURE does not end the test, so the other samples are still compared.
    if (!samples.contains(name)) {
        ADD_FAILURE() << "no sample " << name;
        return -1;
    }
    return samples[name].get<double>();
}

// One row of the test's parameters: the value given to --verify, and which database the service is
// started on.
struct Setup {
    const char* mode;
    const char* backend;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter as, say,
// "advisory on sqlite" instead of its raw bytes.
void PrintTo(const Setup& setup, std::ostream* out) { *out << setup.mode << " on " << setup.backend; }

class ServiceMetrics : public ::testing::TestWithParam<Setup> {};

TEST_P(ServiceMetrics, CountWhatTheServiceDid) {
    const std::string mode = GetParam().mode;
    const bool postgres = std::string(GetParam().backend) == "postgresql";
    const bool required = mode == "required", off = mode == "off";
    TempDir dir;
    FacebookServer graph;
    graph.acceptToken("token101", "101");
    const std::string db = servertest::freshStore(GetParam().backend, dir);
    ASSERT_FALSE(db.empty());
    std::vector<std::string> args{"--db", db, "--graph-address", graph.graphAddress(), "--verify", mode,
                                  "--verify-threads", "2", "--verify-queue", "8"};
    if (postgres) args.insert(args.end(), {"--pg-readers", "2", "--pg-writers", "1"});
    ServiceProcess service(args);
    auto client = service.client();

    const servertest::SuitePlay play = servertest::suitePlay(1, 1);
    const auto submission = [&](const std::string& uid, std::int64_t hundredths, const std::string& token) {
        return servertest::SubmissionForm{uid, play::Score::fromHundredths(hundredths).toText(), 1, 1, token, play.replay}.body();
    };
    const std::string best = submission("101", play.hundredths, "token101");
    EXPECT_EQ(statusOf(client.Post(subPath, best, formType)), 200);                      // stored
    EXPECT_EQ(statusOf(client.Post(subPath, best, formType)), 200);                      // not better
    // A hundredth more than its replay plays: refused when required, else stored as not better.
    EXPECT_EQ(statusOf(client.Post(subPath, submission("101", play.hundredths + 1, "token101"), formType)),
              required ? 422 : 200);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("102", play.hundredths, "token101"), formType)), 403);
    EXPECT_EQ(statusOf(client.Post(subPath, "uid=101&nut=1&lvl=1&val=abc&token=token101", formType)), 400);
    EXPECT_EQ(statusOf(client.Post(subPath, best, "text/plain")), 415);
    graph.setFailing(true);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("103", play.hundredths, "token103"), formType)), 503);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(client.Post(getPath, queryBody(1, 1, {"101", "102"}), formType)), 200);
    EXPECT_EQ(statusOf(client.Get("/nowhere")), 404);
    EXPECT_EQ(statusOf(client.Get("/healthz")), 200);

    const auto page = client.Get("/metrics");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const auto m = readMetrics(dir, page->body);
    int metricsPages = 1;
    ASSERT_FALSE(m.empty());

    const std::string requests = "quillaby_scores_requests_total";
    EXPECT_EQ(value(m, requests + "{endpoint=\"submit\",status=\"200\"}"), required ? 2 : 3);
    EXPECT_EQ(m.contains(requests + "{endpoint=\"submit\",status=\"422\"}"), required);
    for (const char* status : {"400", "403", "415", "503"})
        EXPECT_EQ(value(m, requests + "{endpoint=\"submit\",status=\"" + status + "\"}"), 1) << status;
    EXPECT_EQ(value(m, requests + "{endpoint=\"query\",status=\"200\"}"), 3);
    EXPECT_EQ(value(m, requests + "{endpoint=\"other\",status=\"404\"}"), 1);
    EXPECT_EQ(value(m, requests + "{endpoint=\"healthz\",status=\"200\"}"), 1);
    EXPECT_EQ(value(m, "quillaby_scores_request_duration_seconds_count{endpoint=\"submit\"}"), 7);
    EXPECT_EQ(value(m, "quillaby_scores_request_duration_seconds_count{endpoint=\"query\"}"), 3);
    EXPECT_GT(value(m, "quillaby_scores_request_duration_seconds_sum{endpoint=\"query\"}"), 0);

    EXPECT_EQ(value(m, "quillaby_scores_submissions_total{outcome=\"stored\"}"), 1);
    EXPECT_EQ(value(m, "quillaby_scores_submissions_total{outcome=\"not_better\"}"), required ? 1 : 2);
    EXPECT_EQ(value(m, "quillaby_scores_submissions_total{outcome=\"refused\"}"), required ? 5 : 4);
    const struct {
        const char* reason;
        int count;
    } refusals[] = {{"bad_request", 1}, {"not_form", 1},     {"token_refused", 1}, {"graph_unavailable", 1},
                    {"replay_refused", required}, {"verify_busy", 0}, {"store_failed", 0}};
    for (const auto& refusal : refusals)
        EXPECT_EQ(value(m, std::string("quillaby_scores_submissions_refused_total{reason=\"") + refusal.reason + "\"}"),
                  refusal.count) << refusal.reason;

    // The same families in every mode: zeros where nothing is verified.
    for (const char* each : {"required", "advisory", "off"})
        EXPECT_EQ(value(m, std::string("quillaby_scores_verify_mode{mode=\"") + each + "\"}"), each == mode) << each;
    EXPECT_EQ(value(m, "quillaby_scores_verify_threads"), off ? 0 : 2);
    EXPECT_EQ(value(m, "quillaby_scores_verify_queue_limit"), off ? 0 : 8);
    EXPECT_EQ(value(m, "quillaby_scores_verify_queue_length"), 0);
    EXPECT_EQ(value(m, "quillaby_scores_verifications_total{outcome=\"verified\"}"), off ? 0 : 2);
    EXPECT_EQ(value(m, "quillaby_scores_verifications_total{outcome=\"refused\"}"), required ? 1 : 0);
    EXPECT_EQ(value(m, "quillaby_scores_verifications_total{outcome=\"unverified\"}"), mode == "advisory" ? 1 : 0);
    EXPECT_EQ(value(m, "quillaby_scores_verify_busy_total"), 0);
    EXPECT_EQ(value(m, "quillaby_scores_verify_wait_seconds_count"), off ? 0 : 3);
    EXPECT_EQ(value(m, "quillaby_scores_verify_play_seconds_count"), off ? 0 : 3);

    // token101 asked of the Graph once, then three times from the cache (once for another uid);
    // token103 while the Graph failed, which is not remembered.
    EXPECT_EQ(value(m, "quillaby_scores_token_checks_total{outcome=\"confirmed\"}"), 3);
    EXPECT_EQ(value(m, "quillaby_scores_token_checks_total{outcome=\"refused\"}"), 1);
    EXPECT_EQ(value(m, "quillaby_scores_token_checks_total{outcome=\"unavailable\"}"), 1);
    EXPECT_EQ(value(m, "quillaby_scores_token_cache_hits_total"), 3);
    EXPECT_EQ(value(m, "quillaby_scores_token_cache_misses_total"), 2);
    EXPECT_EQ(value(m, "quillaby_scores_token_cache_entries"), 1);

    // What build this is, what the store holds, the process and its connections.
    const std::string build = "quillaby_scores_build_info{commit=\"" + std::string(platform::buildCommit()) +
                              "\",play_version=\"" + std::string(play::playVersion()) + "\",version=\"" +
                              std::string(platform::programVersion()) + "\"}";
    EXPECT_EQ(value(m, build), 1);
    EXPECT_EQ(value(m, "quillaby_scores_schema_version"), 3);
    EXPECT_EQ(value(m, "quillaby_scores_scores_held"), 1);
    EXPECT_EQ(value(m, "quillaby_scores_draining"), 0);
    EXPECT_GE(value(m, "quillaby_scores_connections_open"), 1);   // the client's own, at least
    EXPECT_EQ(value(m, "quillaby_scores_connections_refused_total"), 0);
    EXPECT_EQ(value(m, "quillaby_scores_graph_request_seconds_count"), 2);   // token101 once, token103 failing
    EXPECT_EQ(m.contains("quillaby_scores_feed_linked"), postgres);
    if (postgres) {
        EXPECT_EQ(value(m, "quillaby_scores_feed_linked"), 1);
    }
    EXPECT_GT(value(m, "process_resident_memory_bytes"), 1e6);
    EXPECT_GE(value(m, "process_cpu_seconds_total"), 0);   // whole clock ticks: a short run may show none
    EXPECT_GE(value(m, "process_open_fds"), 5);
    EXPECT_GT(value(m, "process_max_fds"), value(m, "process_open_fds"));
    const double startedAt = value(m, "process_start_time_seconds");
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LT(std::abs(now - startedAt), 120);
    // Buckets from 10 µs: queries answered from memory take tens of microseconds.
    EXPECT_TRUE(m.contains("quillaby_scores_request_duration_seconds_bucket{endpoint=\"query\",le=\"0.00001\"}"));

    const double reachedStore = required ? 2 : 3;
    EXPECT_EQ(value(m, "quillaby_scores_store_batch_size_sum"), reachedStore);
    const double commits = value(m, "quillaby_scores_store_batch_size_count");
    EXPECT_GE(commits, 1);
    EXPECT_LE(commits, reachedStore);
    EXPECT_EQ(value(m, "quillaby_scores_store_commit_seconds_count"), commits);
    EXPECT_EQ(value(m, "quillaby_scores_store_errors_total{operation=\"write\"}"), 0);
    EXPECT_EQ(value(m, "quillaby_scores_store_errors_total{operation=\"read\"}"), 0);
    EXPECT_EQ(m.contains("quillaby_scores_db_connections_open"), postgres);
    if (postgres) {
        // Two readers, a writer, the health check and the score index's listener.
        EXPECT_EQ(value(m, "quillaby_scores_db_connections_max"), 5);
        EXPECT_GE(value(m, "quillaby_scores_db_connections_open"), 2);   // the writer's and the listener's
        EXPECT_LE(value(m, "quillaby_scores_db_connections_open"), 5);
        EXPECT_EQ(value(m, "quillaby_scores_db_connections_busy"), 0);
        EXPECT_EQ(value(m, "quillaby_scores_db_index_reloads_total"), 0);
        // The listener's connection ended: the index is loaded again, and that is counted.
        servertest::PostgresAdmin(db).run("DO $$ BEGIN PERFORM pg_terminate_backend(pid) FROM pg_stat_activity"
                                          " WHERE application_name = 'quillaby-scores feed'; END $$");
        bool reloaded = false;
        for (int tries = 0; tries < 500 && !reloaded; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto later = client.Get("/metrics");
            ASSERT_TRUE(later);
            ++metricsPages;
            reloaded = later->body.find("\nquillaby_scores_db_index_reloads_total 1\n") != std::string::npos;
        }
        EXPECT_TRUE(reloaded);
    }

    // A store that cannot keep the score: the table gone, or the SQLite file deleted.
    if (postgres) servertest::PostgresAdmin(db).run("DROP TABLE scores");
    else std::filesystem::remove(dir.file("scores.sqlite"));
    graph.setFailing(false);
    EXPECT_EQ(statusOf(client.Post(subPath, best, formType)), 503);
    if (postgres) {
        // Queries are answered from memory; a stored replay is read from the database.
        EXPECT_EQ(statusOf(client.Post(getPath, queryBody(1, 1, {"101"}), formType)), 200);
        EXPECT_EQ(statusOf(client.Get("/lab/brackenfold/quillaby/replay?uid=101&nut=1&lvl=1")), 503);
    }
    const auto after = client.Get("/metrics");
    ASSERT_TRUE(after);
    const auto failed = readMetrics(dir, after->body);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(value(failed, "quillaby_scores_store_errors_total{operation=\"write\"}"), 1);
    EXPECT_EQ(value(failed, "quillaby_scores_store_errors_total{operation=\"read\"}"), postgres ? 1 : 0);
    EXPECT_EQ(value(failed, "quillaby_scores_submissions_refused_total{reason=\"store_failed\"}"), 1);
    EXPECT_EQ(value(failed, "quillaby_scores_submissions_total{outcome=\"stored\"}"), 1);
    EXPECT_EQ(value(failed, requests + "{endpoint=\"metrics\",status=\"200\"}"), metricsPages);
    EXPECT_EQ(service.terminate(), 0);
}

// Every mode runs on SQLite, and PostgreSQL runs in required mode only. Instances get names such
// as required_sqlite, since GoogleTest allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Modes, ServiceMetrics,
                         ::testing::Values(Setup{"required", "sqlite"}, Setup{"advisory", "sqlite"}, Setup{"off", "sqlite"},
                                           Setup{"required", "postgresql"}),
                         [](const auto& setup) { return std::string(setup.param.mode) + "_" + setup.param.backend; });

} // namespace
