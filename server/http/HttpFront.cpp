#include "server/http/HttpFront.h"

#include "server/http/AccessLog.h"
#include "server/service/ScoreService.h"
#include "server/core/ServerLog.h"
#include "server/core/Validation.h"
#include "server/web/WebRoot.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace server {

struct HttpFront::Exchange {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string method;
    std::string path;
    std::string client;                   // the connection's address, or the one a trusted proxy names
    std::string body;
    bool begun = false;                   // the handler has seen the headers
    bool tooManyParameters = false;       // the query has more than maxQueryParameters
    bool tooLarge = false;
    bool handed = false;                  // given to the service; its answer comes through ready
    int status = 0;                       // of the answer sent; 0 until then
    std::size_t bytes = 0;
    Endpoint endpoint = Endpoint::Other;
    RequestMetrics* metrics = nullptr;

    // Counted as the answer is queued, so that a client that has it finds it counted.
    void answered(int answerStatus, std::size_t size) {
        status = answerStatus;
        bytes = size;
        if (metrics) metrics->record(endpoint, status, std::chrono::steady_clock::now() - started);
    }

    // The front's own reference, given up when the request completes; the service's answer
    // holds another, so the exchange outlives whichever of the two ends last.
    std::shared_ptr<Exchange> self;

    // A submission is answered from the store's thread: the connection waits suspended, so that
    // its event loop serves other connections meanwhile.
    platform::Mutex mutex;
    std::optional<Response> ready QUILLABY_GUARDED_BY(mutex);
    bool suspended QUILLABY_GUARDED_BY(mutex) = false;
};

struct HttpFront::Watch {
    MHD_socket fd;
    std::atomic<std::int64_t> deadline;   // steady clock ticks; 0 while the service has the request
    std::string target;                   // the current request's, still percent-encoded; the connection's thread only
};

namespace {

struct AddressInfoFree {
    void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};

std::unique_ptr<addrinfo, AddressInfoFree> resolve(const std::string& listen) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size())
        throw std::runtime_error("--listen wants HOST:PORT, got \"" + listen + "\"");
    std::string host = listen.substr(0, colon);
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

bool isAddress(std::string_view text) {
    const std::string copy(text);
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, copy.c_str(), bytes) == 1 || inet_pton(AF_INET6, copy.c_str(), bytes) == 1;
}

// The client of a request: the connection's address, or when that is a trusted proxy, the last
// address of X-Forwarded-For that is not one (each proxy appends the address it was reached from).
std::string clientOf(MHD_Connection* connection, const std::vector<std::string>& trustedProxies) {
    std::string peer = clientAddress(connection);
    if (trustedProxies.empty()) return peer;
    const auto trusted = [&trustedProxies](std::string_view address) {
        return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
    };
    if (!trusted(peer)) return peer;
    const char* forwarded = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For");
    if (!forwarded) return peer;
    std::string_view rest(forwarded);
    while (!rest.empty()) {
        const auto comma = rest.rfind(',');
        auto item = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!isAddress(item)) return peer;   // not what a proxy writes: believe none of it
        if (!trusted(item)) return std::string(item);
    }
    return peer;
}

MHD_Result send(MHD_Connection* connection, HttpFront::Exchange& exchange, Response answer, bool close = false) {
    // The body moves into the response, which frees it when it has been sent.
    auto* body = new std::string(std::move(answer.body));
    const std::size_t size = body->size();
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* owned) { delete static_cast<std::string*>(owned); }, body);
    if (!response) delete body;
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    if (!answer.allow.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, std::string(answer.allow).c_str());
    if (answer.retryAfter > 0)
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retryAfter).c_str());
    if (!answer.etag.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answer.etag.c_str());
    if (!answer.cacheControl.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, std::string(answer.cacheControl).c_str());
    else if (answer.status >= 400 && answer.status != 404 && answer.status != 405)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    exchange.answered(answer.status, size);
    return queued;
}

Response plain(int status, const char* line) {
    Response response;
    response.status = status;
    response.body = std::string(line) + "\n";
    return response;
}

// A request refused before its body is read: the connection closes after the answer, as what
// follows on it cannot be told apart from the body.
MHD_Result refuse(MHD_Connection* connection, HttpFront::Exchange& exchange, int status, const char* line) {
    return send(connection, exchange, plain(status, line), true);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
    });
}

// Whether name is a token (RFC 9110): what a header name is made of; anything else a proxy may
// read as another header, or drop.
bool isToken(const char* name) {
    if (!*name) return false;
    for (; *name; ++name) {
        const char c = *name;
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && !std::strchr("!#$%&'*+-.^_`|~", c)) return false;
    }
    return true;
}

// What of the request's framing a proxy in front may read otherwise than this server, which
// would take what follows for a new request; one line saying why, or nothing when it is plain.
const char* ambiguousFraming(MHD_Connection* connection, const char* version) {
    struct Seen {
        const char* length = nullptr;
        bool lengthsDiffer = false;
        int codings = 0;
        int hosts = 0;
        bool spacedName = false;
        bool oddName = false;
    } seen;
    MHD_get_connection_values(connection, MHD_HEADER_KIND,
        [](void* context, MHD_ValueKind, const char* key, const char* value) {
            auto& found = *static_cast<Seen*>(context);
            // "Content-Length : 5" is no Content-Length here, but is one to a lenient proxy.
            if (std::strpbrk(key, " \t")) found.spacedName = true;
            else if (!isToken(key)) found.oddName = true;
            if (equalsIgnoringCase(key, MHD_HTTP_HEADER_HOST)) ++found.hosts;
            if (equalsIgnoringCase(key, MHD_HTTP_HEADER_TRANSFER_ENCODING)) ++found.codings;
            if (!equalsIgnoringCase(key, MHD_HTTP_HEADER_CONTENT_LENGTH)) return MHD_YES;
            if (!found.length) found.length = value;
            else if (std::strcmp(found.length, value) != 0) found.lengthsDiffer = true;
            return MHD_YES;
        }, &seen);
    if (seen.spacedName) return "a header name has a space before its colon";
    if (seen.oddName) return "a header name has a character no header name may have";
    if (seen.lengthsDiffer) return "Content-Length is given twice with different values";
    if (seen.codings > 1) return "Transfer-Encoding is given more than once";
    if (seen.codings > 0 && seen.length) return "Content-Length and Transfer-Encoding are both given";
    if (seen.hosts > 1) return "Host is given more than once";
    if (seen.hosts == 0 && version && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0)
        return "an HTTP/1.1 request needs a Host header";
    return nullptr;
}

std::int64_t ticksFromNow(std::chrono::seconds wait) {
    return (std::chrono::steady_clock::now() + wait).time_since_epoch().count();
}

HttpFront::Watch* watchOf(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpFront::Watch*>(info->socket_context) : nullptr;
}

Response tooLarge() { return plain(413, "the body is larger than 64 KiB"); }

// Far more than any of the service's queries carries.
constexpr std::size_t maxQueryParameters = 256;
constexpr const char* tooManyParametersLine = "the query has more than 256 parameters";

std::size_t parameterCount(std::string_view query) {
    return query.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(query.begin(), query.end(), '&'));
}

std::string_view header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? std::string_view(value) : std::string_view();
}

// A stretch of an open file that a response reads as it is sent; it owns the descriptor.
struct FilePiece {
    int fd;
    std::uint64_t offset, length;

    static ssize_t read(void* context, std::uint64_t position, char* buffer, std::size_t most) {
        auto& piece = *static_cast<FilePiece*>(context);
        if (position >= piece.length) return MHD_CONTENT_READER_END_OF_STREAM;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(most, piece.length - position));
        ssize_t got;
        do got = pread(piece.fd, buffer, wanted, static_cast<off_t>(piece.offset + position));
        while (got < 0 && errno == EINTR);
        // Shorter than it was when the answer began: the length sent can no longer be kept.
        return got > 0 ? got : MHD_CONTENT_READER_END_WITH_ERROR;
    }
    static void free(void* context) {
        auto* piece = static_cast<FilePiece*>(context);
        close(piece->fd);
        delete piece;
    }
};

MHD_Result sendFile(MHD_Connection* connection, HttpFront::Exchange& exchange, const WebRoot& files,
                    std::string_view target) {
    auto answer = files.answer({exchange.method, target, header(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING),
                                header(connection, MHD_HTTP_HEADER_RANGE), header(connection, MHD_HTTP_HEADER_IF_RANGE),
                                header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH)});
    MHD_Response* response = nullptr;
    std::size_t size = 0;
    if (answer.fd >= 0) {
        size = answer.length;
        // Read by pieces rather than handed to the daemon as a file: a file cut shorter while it
        // is sent must end the connection, where the daemon would wait for the missing bytes.
        auto* file = new FilePiece{answer.releaseFd(), answer.offset, answer.length};
        response = MHD_create_response_from_callback(answer.length, 64 * 1024, &FilePiece::read, file, &FilePiece::free);
        if (!response) FilePiece::free(file);
    } else {
        auto* body = new std::string(std::move(answer.body));
        size = body->size();
        response = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* owned) { delete static_cast<std::string*>(owned); }, body);
        if (!response) delete body;
    }
    if (!response) return MHD_NO;
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    exchange.answered(answer.status, exchange.method == "HEAD" ? 0 : size);
    return queued;
}

} // namespace

struct FrontCallbacks {
    static MHD_Result onRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                                const char* version, const char* upload, std::size_t* uploadSize, void** state) {
        auto& front = *static_cast<HttpFront*>(context);
        auto* exchange = static_cast<HttpFront::Exchange*>(*state);
        if (!exchange) exchange = open(front, connection, state);
        if (!exchange->begun) {
            exchange->begun = true;
            exchange->started = std::chrono::steady_clock::now();
            exchange->method = method;
            exchange->path = url;
            exchange->client = clientOf(connection, front.options.trustedProxies);
            exchange->endpoint = front.options.webRoot && WebRoot::serves(exchange->path)
                                     ? Endpoint::Web
                                     : ScoreService::endpointOf(exchange->path);
            exchange->metrics = &front.service.requestMetrics();
            return begin(front, connection, *exchange, version);
        }
        if (*uploadSize != 0) {
            if (!exchange->tooLarge && exchange->body.size() + *uploadSize <= maxBodyBytes)
                exchange->body.append(upload, *uploadSize);
            else
                exchange->tooLarge = true;
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->status != 0) return MHD_YES;   // already answered
        if (exchange->handed) {                      // resumed with the service's answer
            std::optional<Response> answer;
            {
                platform::MutexLock lock(exchange->mutex);
                answer = std::move(exchange->ready);
                exchange->ready.reset();
            }
            if (!answer) return MHD_YES;
            return send(connection, *exchange, std::move(*answer));
        }
        if (auto* watch = watchOf(connection)) watch->deadline = 0;   // received whole: ours to answer
        if (exchange->tooLarge) return send(connection, *exchange, tooLarge());
        if (front.options.webRoot && WebRoot::serves(exchange->path)) {
            const auto* watch = watchOf(connection);
            return sendFile(connection, *exchange, *front.options.webRoot, watch ? watch->target : exchange->path);
        }
        return hand(front, connection, *exchange);
    }

    // A request whose line has arrived; it completes through onCompleted whoever answers it.
    static HttpFront::Exchange* open(HttpFront& front, MHD_Connection* connection, void** state) {
        auto made = std::make_shared<HttpFront::Exchange>();
        made->self = made;
        made->client = clientAddress(connection);
        *state = made.get();
        ++front.inFlight;
        return made.get();
    }

    // The headers have arrived: refuses what cannot be read safely before a byte of the body.
    static MHD_Result begin(HttpFront& front, MHD_Connection* connection, HttpFront::Exchange& exchange,
                            const char* version) {
        if (front.draining) return refuse(connection, exchange, 503, "the service is restarting; try again");
        if (exchange.tooManyParameters) return refuse(connection, exchange, 414, tooManyParametersLine);
        if (const char* why = ambiguousFraming(connection, version)) return refuse(connection, exchange, 400, why);
        const char* coding = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        if (coding && !equalsIgnoringCase(coding, "chunked"))
            return refuse(connection, exchange, 501, "only the chunked transfer coding is understood");
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && std::strtoull(length, nullptr, 10) > maxBodyBytes)
            return send(connection, exchange, tooLarge(), true);
        return MHD_YES;
    }

    static MHD_Result hand(HttpFront& front, MHD_Connection* connection, HttpFront::Exchange& exchange) {
        // Counted before draining is read, and drain() sets draining before it reads the count:
        // either this request is refused or drain() waits for its answer.
        ++front.outstanding;
        if (front.draining) {
            --front.outstanding;
            return refuse(connection, exchange, 503, "the service is restarting; try again");
        }
        exchange.handed = true;
        const char* contentType = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        // The query string as sent, from the target the daemon logged before decoding it.
        std::string_view query;
        if (const auto* watch = watchOf(connection))
            if (const auto mark = watch->target.find('?'); mark != std::string::npos)
                query = std::string_view(watch->target).substr(mark + 1);
        const Request request{exchange.method, exchange.path, contentType ? contentType : "", exchange.body, exchange.client,
                              query, header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH)};
        front.service.handle(request, [&front, held = exchange.self, connection](Response answer) {
            bool resume = false;
            {
                platform::MutexLock lock(held->mutex);
                held->ready = std::move(answer);
                resume = held->suspended;
                held->suspended = false;
            }
            // Resumed, the connection may complete and go at once: nothing of it is touched after.
            if (resume) MHD_resume_connection(connection);
            --front.outstanding;   // the last use of the front: drain() may stop it from here on
        });
        std::optional<Response> answer;
        {
            platform::MutexLock lock(exchange.mutex);
            if (!exchange.ready) {
                // Suspended under the lock, so the answer's resume cannot come before it.
                exchange.suspended = true;
                MHD_suspend_connection(connection);
                return MHD_YES;
            }
            answer = std::move(exchange.ready);
            exchange.ready.reset();
        }
        return send(connection, exchange, std::move(*answer));
    }

    static void onCompleted(void* context, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        auto& front = *static_cast<HttpFront*>(context);
        auto* exchange = static_cast<HttpFront::Exchange*>(*state);
        *state = nullptr;
        if (!exchange) return;
        const auto kept = std::move(exchange->self);
        if (!exchange->begun) {
            // Ended by the daemon before its headers were whole: named by its target as sent.
            if (const auto* watch = watchOf(connection)) exchange->path = watch->target.substr(0, watch->target.find('?'));
            exchange->method = "-";
            exchange->endpoint = ScoreService::endpointOf(exchange->path);
        }
        if (exchange->status == 0) {
            // An answer the daemon queued itself, as for a malformed header; none when the client went first.
            const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
            const int status = info ? static_cast<int>(info->http_status) : 0;
            exchange->status = status;
            front.service.requestMetrics().record(exchange->endpoint, status, std::chrono::steady_clock::now() - exchange->started);
        }
        // Probes and scrapes come every few seconds from every balancer and scraper: left out
        // unless asked for, so that the log holds the clients' requests.
        const bool probe = exchange->endpoint == Endpoint::Healthz || exchange->endpoint == Endpoint::Readyz ||
                           exchange->endpoint == Endpoint::Metrics;
        if (front.log && (!probe || front.options.logProbes)) {
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - exchange->started);
            front.log->record(exchange->client, exchange->method, exchange->path, exchange->status, exchange->bytes, took);
        }
        if (auto* watch = watchOf(connection)) watch->deadline = ticksFromNow(front.options.idleTimeout);
        --front.inFlight;
    }

    // The request line has arrived: the target as sent, which the files and the query need
    // undecoded. The exchange begins here, so that a request the daemon answers itself (a
    // malformed header, headers too large) completes through onCompleted and is counted.
    static void* onUri(void* context, const char* uri, MHD_Connection* connection) {
        auto& front = *static_cast<HttpFront*>(context);
        void* state = nullptr;
        auto* exchange = open(front, connection, &state);
        if (!uri) uri = "";
        if (auto* watch = watchOf(connection)) watch->target = uri;
        if (char* mark = const_cast<char*>(std::strchr(uri, '?'))) {
            exchange->tooManyParameters = parameterCount(mark + 1) > maxQueryParameters;
            // Right after this call the daemon splits the query at this very '?' into a record
            // per parameter, from the connection's fixed memory, and past that memory it drops
            // the connection without an answer. The service reads the query from the target
            // above and never from those records: the daemon is given an empty query instead.
            mark[1] = '\0';
        }
        return exchange;
    }

    static void onConnection(void* context, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto& front = *static_cast<HttpFront*>(context);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (!info) return;
            auto* watch = new HttpFront::Watch{info->connect_fd, ticksFromNow(front.options.requestTimeout), {}};
            *socketContext = watch;
            front.service.requestMetrics().connectionsOpen.fetch_add(1, std::memory_order_relaxed);
            platform::MutexLock lock(front.watchMutex);
            front.watches.insert(watch);
        } else if (auto* watch = static_cast<HttpFront::Watch*>(*socketContext)) {
            front.service.requestMetrics().connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
            // Before the daemon closes the socket, so the watcher never shuts down a reused descriptor.
            {
                platform::MutexLock lock(front.watchMutex);
                front.watches.erase(watch);
            }
            delete watch;
            *socketContext = nullptr;
        }
    }

    // What the daemon says as it answers a request with an error of its own.
    static constexpr const char* libraryAnswerFormat =
        "Error processing request (HTTP response code is %u ('%s')). Closing connection.\n";

    // libmicrohttpd's own messages, through the service's log and its limit: a client can make
    // the library say something at every request, with the request's target in it.
    static void onLibraryMessage(void* context, const char* format, va_list arguments) {
        auto& front = *static_cast<HttpFront*>(context);
        if (std::strcmp(format, libraryAnswerFormat) == 0) {
            va_list copy;
            va_copy(copy, arguments);
            const unsigned status = va_arg(copy, unsigned);
            va_end(copy);
            // A request line longer than the connection's memory: answered before the line was
            // whole, so no exchange began and this is the one place that hears of it.
            if (status == 414) {
                front.service.requestMetrics().record(Endpoint::Other, 414, {});
                if (front.log) front.log->record("-", "-", "-", 414, 0, {});
            }
        }
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::string_view message(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
        // The library's one line for a connection closed at accept: its address held its share.
        if (message.starts_with("Server reached connection limit"))
            front.service.requestMetrics().connectionsRefused.add();
        logLine(Severity::Warning, std::string("http: ").append(message));
    }
};

namespace {

// The connections the file limit leaves room for, besides the store's, the log's and the Graph's.
unsigned connectionsForFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 60'000;
    const auto files = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1'000'000));
    return files > 512 ? files - 384 : files / 2;
}

} // namespace

HttpFront::HttpFront(const ScoreService& scoreService, AccessLog* accessLog, Options givenOptions)
    : service(scoreService), log(accessLog), options(std::move(givenOptions)) {
    const auto address = resolve(options.listen);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    if (address->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    const unsigned connections = options.maxConnections ? options.maxConnections : connectionsForFileLimit();
    watcher = std::thread([this] { watchLoop(); });
    // One thread is the daemon's own polling thread: a pool of one would only earn a warning.
    const unsigned threads = static_cast<unsigned>(std::max(1, options.threads));
    MHD_OptionItem pool[] = {{threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, threads, nullptr},
                             {MHD_OPTION_END, 0, nullptr}};
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &FrontCallbacks::onRequest, this,
        // First, so that the library says nothing past it even about the options that follow.
        MHD_OPTION_EXTERNAL_LOGGER, &FrontCallbacks::onLibraryMessage, this,
        MHD_OPTION_SOCK_ADDR, address->ai_addr,
        MHD_OPTION_ARRAY, pool,
        // The daemon's own idle time-out, which every byte renews; the watcher bounds the rest.
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.idleTimeout.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(32 * 1024),
        MHD_OPTION_CONNECTION_LIMIT, connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, options.connectionsPerAddress,
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
        MHD_OPTION_NOTIFY_COMPLETED, &FrontCallbacks::onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &FrontCallbacks::onConnection, this,
        MHD_OPTION_URI_LOG_CALLBACK, &FrontCallbacks::onUri, this,
        MHD_OPTION_END);
    if (!daemon) {
        const int error = errno;
        {
            platform::MutexLock lock(watchMutex);
            watchStopping = true;
        }
        watchWake.notify_all();
        watcher.join();
        throw std::runtime_error("cannot listen on " + options.listen + ": " + std::strerror(error));
    }
}

HttpFront::~HttpFront() {
    if (daemon) stop();
}

void HttpFront::stop() {
    draining = true;
    // A suspended connection is resumed from the store's or the token check's thread, and the
    // daemon must not stop with one suspended; their own time-outs bound the wait.
    while (outstanding > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MHD_stop_daemon(daemon);
    daemon = nullptr;
    if (quiesced != -1) close(quiesced);
    quiesced = -1;
    {
        platform::MutexLock lock(watchMutex);
        watchStopping = true;
    }
    watchWake.notify_all();
    watcher.join();
}

void HttpFront::watchLoop() {
    pthread_setname_np(pthread_self(), "http-timeouts");
    platform::MutexLock lock(watchMutex);
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!watchStopping && watchWake.wait_until(lock.unique(), until) == std::cv_status::no_timeout) {
        }
        if (watchStopping) return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (Watch* watch : watches) {
            const auto deadline = watch->deadline.load();
            if (deadline == 0 || deadline > now) continue;
            // The daemon sees the end of the stream and closes the connection in its own thread.
            shutdown(watch->fd, SHUT_RDWR);
            watch->deadline = 0;
        }
    }
}

std::uint16_t HttpFront::port() const {
    const auto* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void HttpFront::drain(std::chrono::milliseconds limit, const std::function<void()>& atDeadline) {
    if (!daemon) return;
    draining = true;
    service.requestMetrics().draining = true;
    // The daemon's threads may still hold the quiesced socket in their poll sets, so it is closed
    // only once they have stopped. Shutting its reading side stops the kernel listening now: a new
    // connection is refused at once instead of waiting in the backlog for the drain.
    quiesced = MHD_quiesce_daemon(daemon);
    if (quiesced != MHD_INVALID_SOCKET) shutdown(quiesced, SHUT_RD);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (inFlight > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // What still waits (queued plays, say) is answered now, so that stop() waits only for work
    // under way.
    if (atDeadline) atDeadline();
    stop();
}

} // namespace server
