// quillaby-scores-httplib: ScoreService carried by cpp-httplib instead of libmicrohttpd, kept to
// repeat the measurement that chose the library (bench/server/compare-http.sh). Not for serving.
#include "server/service/ScoreService.h"
#include "server/store/ScoreStore.h"
#include "server/core/Validation.h"

#include <CLI/CLI.hpp>
#include <httplib.h>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"quillaby-scores-httplib: the score service on cpp-httplib, for measurements"};
    std::string host = "127.0.0.1";
    int port = 8081;
    std::string db;
    int threads = 4;
    app.add_option("--host", host);
    app.add_option("--port", port);
    app.add_option("--db", db)->required();
    app.add_option("--threads", threads);
    bool trustUids = true;   // always on here; accepted so both fronts take the same options
    app.add_flag("--trust-uids", trustUids);
    CLI11_PARSE(app, argc, argv);

    auto store = server::openScoreStore(db, {});
    const server::ScoreService service(*store, nullptr, server::SiteFiles{"<html></html>", "PNG"});
    httplib::Server front;
    front.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    front.set_payload_max_length(server::maxBodyBytes);
    // Its defaults would measure Nagle's delay and reconnections rather than the library.
    front.set_tcp_nodelay(true);
    front.set_keep_alive_max_count(100000);
    const auto handle = [&](const httplib::Request& request, httplib::Response& response) {
        const std::string contentType = request.get_header_value("Content-Type");
        const auto answer = service.handle({request.method, request.path, contentType, request.body});
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType.c_str());
        if (!answer.allow.empty()) response.set_header("Allow", std::string(answer.allow));
    };
    front.Get(".*", handle);
    front.Post(".*", handle);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::cerr << "quillaby-scores-httplib: listening on " << host << ":" << port << std::endl;
    return front.listen(host.c_str(), port) ? 0 : 1;
}
