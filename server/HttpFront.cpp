/*
 * Serves HTTP with libmicrohttpd and hands complete requests within the size limit to the score
 * service, whose answer may come at once or later from another thread. An Exchange holds one
 * request's state from the first callback to onCompleted, which logs and frees it. When the answer
 * is late, the connection is suspended and the service's callback resumes it; the mutex in the
 * Exchange settles which of the two threads sees the other's work. Two counters, of requests in
 * flight and of suspended connections, let drain and stop wait before the daemon goes away.
 */
#include "server/HttpFront.h"

#include "server/AccessLog.h"
#include "server/ScoreService.h"
#include "server/Validation.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace server {

// Made at the first callback of a request and kept through libmicrohttpd's per-request pointer
// until onCompleted deletes it.
struct HttpFront::Exchange {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string method;
    std::string path;
    std::string body;
    bool tooLarge = false;
    int status = 0;                       // of the answer sent; 0 until then
    std::size_t bytes = 0;

    // A submission is answered from the store's thread: the connection waits suspended, so that
    // its event loop serves other connections meanwhile.
    std::mutex mutex;
    std::optional<Response> ready;        // guarded by mutex
    bool suspended = false;               // guarded by mutex
};

namespace {

struct AddressInfoFree {
    void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};

std::unique_ptr<addrinfo, AddressInfoFree> resolve(const std::string& listen) {
    // The last colon splits, as an IPv6 host has colons of its own. "box:80" gives box and 80,
    // while ":80", "box:" and "box" throw.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size())
        throw std::runtime_error("--listen wants HOST:PORT, got \"" + listen + "\"");
    std::string host = listen.substr(0, colon);
    // getaddrinfo wants an IPv6 host without the brackets that set it off from the port.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = listen.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0)
        throw std::runtime_error("cannot listen on " + listen + ": " + gai_strerror(error));
    return std::unique_ptr<addrinfo, AddressInfoFree>(found);
}

std::string clientAddress(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

MHD_Result send(MHD_Connection* connection, HttpFront::Exchange& exchange, Response answer) {
    // The body moves into the response, which frees it when it has been sent.
    auto* body = new std::string(std::move(answer.body));
    const std::size_t size = body->size();
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* owned) { delete static_cast<std::string*>(owned); }, body);
    // Without a response no callback will free the body, so it is freed here.
    if (!response) delete body;
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    if (!answer.allow.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, std::string(answer.allow).c_str());
    if (answer.retryAfter > 0)
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retryAfter).c_str());
    // Errors such as 413 must not be cached; 404 and 405 go out without the header.
    if (answer.status >= 400 && answer.status != 404 && answer.status != 405)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    exchange.status = answer.status;
    exchange.bytes = size;
    return queued;
}

Response tooLarge() {
    Response response;
    response.status = 413;
    response.body = "the body is larger than 64 KiB\n";
    return response;
}

} // namespace

struct FrontCallbacks {
    // libmicrohttpd calls this several times for one request: first with the headers, then for
    // each piece of the body, then with no data left, and once more after a resume. The state
    // pointer, null at the first call, tells that one apart.
    static MHD_Result onRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* upload, std::size_t* uploadSize, void** state) {
        auto& front = *static_cast<HttpFront*>(context);
        auto* exchange = static_cast<HttpFront::Exchange*>(*state);
        if (!exchange) {
            exchange = new HttpFront::Exchange;
            *state = exchange;
            ++front.inFlight;
            exchange->method = method;
            exchange->path = url;
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // Refused before a byte of the body is read; the connection closes after the answer.
            if (length && std::strtoull(length, nullptr, 10) > maxBodyBytes) return send(connection, *exchange, tooLarge());
            return MHD_YES;
        }
        // A zeroed size tells the library the piece was consumed. An oversized body is still read
        // to its end but no longer stored, and is refused once it is complete.
        if (*uploadSize != 0) {
            if (!exchange->tooLarge && exchange->body.size() + *uploadSize <= maxBodyBytes)
                exchange->body.append(upload, *uploadSize);
            else
                exchange->tooLarge = true;
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->status != 0) return MHD_YES;   // already answered
        if (auto answer = takeReady(*exchange)) return send(connection, *exchange, std::move(*answer));   // resumed
        if (exchange->tooLarge) return send(connection, *exchange, tooLarge());
        const char* contentType = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        const Request request{exchange->method, exchange->path, contentType ? contentType : "", exchange->body};
        // May run before handle returns or later on another thread. In the first case suspended is
        // still false, so it only leaves the answer for the code below.
        front.service.handle(request, [&front, exchange, connection](Response answer) {
            std::lock_guard lock(exchange->mutex);
            exchange->ready = std::move(answer);
            if (exchange->suspended) {
                exchange->suspended = false;
                MHD_resume_connection(connection);
                // The count falls after the resume call, so stop cannot see zero while the daemon
                // is still needed here.
                --front.suspendedCount;
            }
        });
        std::unique_lock lock(exchange->mutex);
        if (exchange->ready) {
            auto answer = std::move(*exchange->ready);
            exchange->ready.reset();
            lock.unlock();
            return send(connection, *exchange, std::move(answer));
        }
        // Marked and suspended under the same lock, so the callback cannot slip in between the
        // check of ready and the suspend, and a resume cannot come before its suspend.
        exchange->suspended = true;
        ++front.suspendedCount;
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    static std::optional<Response> takeReady(HttpFront::Exchange& exchange) {
        std::lock_guard lock(exchange.mutex);
        auto answer = std::move(exchange.ready);
        // Moving out of an optional leaves it engaged, so the reset is what marks the answer as
        // taken.
        exchange.ready.reset();
        return answer;
    }

    static void onCompleted(void* context, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        auto& front = *static_cast<HttpFront*>(context);
        std::unique_ptr<HttpFront::Exchange> exchange(static_cast<HttpFront::Exchange*>(*state));
        *state = nullptr;
        // No exchange means onRequest did not run for this request, so there is nothing to log and
        // no count to take back.
        if (!exchange) return;
        if (front.log) {
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - exchange->started);
            // The status is 0 here when the request ended before an answer, as when the client
            // left.
            front.log->record(clientAddress(connection), exchange->method, exchange->path, exchange->status,
                              exchange->bytes, took);
        }
        --front.inFlight;
    }
};

HttpFront::HttpFront(const ScoreService& scoreService, AccessLog* accessLog, Options options)
    : service(scoreService), log(accessLog) {
    const auto address = resolve(options.listen);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    if (address->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &FrontCallbacks::onRequest, this,
        MHD_OPTION_SOCK_ADDR, address->ai_addr,
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(std::max(1, options.threads)),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.idleTimeout.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(32 * 1024),
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
        MHD_OPTION_NOTIFY_COMPLETED, &FrontCallbacks::onCompleted, this,
        MHD_OPTION_END);
    if (!daemon) throw std::runtime_error("cannot listen on " + options.listen + ": " + std::strerror(errno));
}

HttpFront::~HttpFront() {
    if (daemon) stop();
}

void HttpFront::stop() {
    // A suspended connection is resumed by the store's thread, which must not find the daemon gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (suspendedCount > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MHD_stop_daemon(daemon);
    // Null tells drain and the destructor that the daemon is already stopped.
    daemon = nullptr;
}

std::uint16_t HttpFront::port() const {
    // Asked of the daemon, since port 0 in the options lets the system choose one.
    const auto* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void HttpFront::drain(std::chrono::milliseconds limit) {
    if (!daemon) return;
    // Stops new connections but keeps the open ones; the listening socket then belongs to the
    // caller, who must close it.
    const MHD_socket listener = MHD_quiesce_daemon(daemon);
    if (listener != MHD_INVALID_SOCKET) close(listener);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (inFlight > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Called even when the limit has passed with requests in flight; stop may wait up to 30 s more
    // for suspended ones.
    stop();
}

} // namespace server
