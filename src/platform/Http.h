// Http: asynchronous HTTP requests (GET, HEAD, form POST). TLS peers are always verified. Every
// request ends in exactly one reply, delivered through the CompletionQueue on the main thread, on
// a later turn than the call that made it: an HTTP answer (any status, with its body) or an I/O
// failure (no answer: refused, timed out, TLS, too large).
//
// A request is owned by the HttpRequest handle it returns: when the handle is destroyed or
// cancelled, the reply is dropped, so a receiver that is gone is never called. The transfer itself
// still runs to its end, so a submission whose sender has closed still reaches the server.
//
// This file and Http.cpp are the requests' bookkeeping on every platform; the transfers go
// through the platform's HttpTransport (HttpTransport.h): libcurl on a worker thread on the
// desktop, the page's fetch in the browser.
#pragma once
#include "platform/Guarded.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class CompletionQueue;
class HttpTransport;
struct HttpTransfer;

struct HttpReply {
    bool answered = false;    // false: an I/O failure, and status and body are empty
    long status = 0;          // the HTTP status of the answer
    std::string body;
    std::string failure;      // why there is no answer, for diagnostics

    bool ok() const { return answered && status >= 200 && status < 300; }
};

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestOptions {
    std::vector<std::string> headers;                  // "Name: value" lines
    std::optional<std::chrono::milliseconds> timeout;  // the whole request; else the Http's default
    long maxRedirects = 5;                             // more is an I/O failure; 0 follows none
    std::optional<std::size_t> maxBodyBytes;           // a longer answer is an I/O failure; else the Http's
};

class HttpRequest {
public:
    HttpRequest() = default;
    ~HttpRequest() { cancel(); }
    HttpRequest(HttpRequest&&) noexcept = default;
    HttpRequest& operator=(HttpRequest&& other) noexcept;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Drops the reply if it has not been delivered yet. Main thread only (checked).
    void cancel();
    bool pending() const;

    struct State;

private:
    friend class Http;
    explicit HttpRequest(std::shared_ptr<State> requestState) : state(std::move(requestState)) {}
    std::shared_ptr<State> state;
};

class Http {
public:
    using Callback = std::function<void(const HttpReply&)>;

    struct Options {
        std::chrono::milliseconds connectTimeout{10'000};
        std::chrono::milliseconds totalTimeout{30'000};
        std::size_t maxBodyBytes = 16 * 1024 * 1024;     // a longer answer is an I/O failure
    };

    // The transport's process-wide set-up (libcurl's global one): make one on the main thread
    // before any Http, keep it for the life of every Http (checked).
    class Library {
    public:
        Library();
        ~Library();
        Library(const Library&) = delete;
        Library& operator=(const Library&) = delete;
    };

    // completions: where replies are posted; it outlives this Http.
    explicit Http(CompletionQueue& completions);
    Http(CompletionQueue& completions, Options options);
    ~Http();                     // abandons the transfers under way; their replies never come
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Percent-encoding of one address part, and its reverse; nothing when the platform's
    // encoder cannot be had (libcurl not loaded).
    static std::optional<std::string> percentEncode(const std::string& text);
    static std::optional<std::string> percentDecode(const std::string& text);

    // Waits until every request under way has had its reply posted, or has been under way for
    // `perRequest` of real time; true when none is left under way. A manual clock uses this so
    // that it never outruns the network. Where answers come only between turns (the browser) it
    // does not wait.
    bool settle(std::chrono::milliseconds perRequest);

    // Each returns at once. Main thread only (checked).
    [[nodiscard]] HttpRequest get(const std::string& url, Callback onReply, HttpRequestOptions options = {});
    [[nodiscard]] HttpRequest head(const std::string& url, Callback onReply, HttpRequestOptions options = {});
    // The fields are sent as application/x-www-form-urlencoded, in order, each part percent-encoded.
    [[nodiscard]] HttpRequest post(const std::string& url, const HttpFields& fields, Callback onReply,
                                   HttpRequestOptions options = {});

private:
    HttpRequest start(std::unique_ptr<HttpTransfer> transfer, Callback onReply, const HttpRequestOptions& requestOptions);
    // The transport's end of a transfer, on any thread: posts its reply.
    void finish(std::unique_ptr<HttpTransfer> transfer, HttpReply reply);

    CompletionQueue& completions;
    Options options;
    Mutex mutex;
    std::map<const HttpTransfer*, std::chrono::steady_clock::time_point> underWay QUILLABY_GUARDED_BY(mutex);
    std::condition_variable answered;                       // a reply of underWay was posted
    std::unique_ptr<HttpTransport> transport;               // last: it stops before the rest goes
};

} // namespace platform
