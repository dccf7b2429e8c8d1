/*
 * Turns get, head and post calls into transfers for the platform's transport and brings each
 * answer back as a completion. A request's State is shared by the caller's handle and the
 * transfer, so either may go first. start() notes the transfer in underWay and hands it on;
 * finish() posts the reply and then removes the note. The mutex guards underWay alone, which
 * settle() watches, while callbacks are touched only on the main thread.
 */
#include "platform/Http.h"

#include "platform/CompletionQueue.h"
#include "platform/Contract.h"
#include "platform/HttpTransport.h"

#include <algorithm>
#include <atomic>

namespace platform {

// Lives on the main thread: the callback is taken (and so run at most once) or dropped there.
struct HttpRequest::State {
    // Empty once the reply has been delivered or the request cancelled.
    Http::Callback callback;
};

namespace {

std::atomic<int> librariesAlive{0};
std::atomic<int> httpsAlive{0};

std::string formBody(const HttpFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Each field adds at least its "=", so a body that is not empty means a field came before:
        // a=1 and b=2 give "a=1&b=2".
        if (!body.empty()) body += '&';
        body += Http::percentEncode(name).value_or("") + "=" + Http::percentEncode(value).value_or("");
    }
    return body;
}

} // namespace

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
    if (this != &other) {
        // Letting go of the old state would not be enough: its transfer still shares it and would
        // run the callback.
        cancel();
        state = std::move(other.state);
    }
    return *this;
}

void HttpRequest::cancel() {
    // An empty or moved-from handle returns before the thread check, so it may be destroyed on any
    // thread.
    if (!state) return;
    QUILLABY_EXPECT_MAIN_THREAD();
    state->callback = nullptr;
    state.reset();
}

bool HttpRequest::pending() const { return state && state->callback; }

Http::Library::Library() {
    QUILLABY_EXPECT_MAIN_THREAD();
    HttpTransport::setUpLibrary();
    ++librariesAlive;
}

Http::Library::~Library() {
    // Libraries may overlap: with two alive and one Http, the first may go; with one of each, the
    // check fails.
    QUILLABY_EXPECT(httpsAlive.load() == 0 || librariesAlive.load() > 1, "an Http outlives the last Http::Library");
    --librariesAlive;
    HttpTransport::tearDownLibrary();
}

Http::Http(CompletionQueue& queue) : Http(queue, Options{}) {}

Http::Http(CompletionQueue& queue, Options givenOptions) : completions(queue), options(givenOptions) {
    QUILLABY_EXPECT_MAIN_THREAD();
    QUILLABY_EXPECT(librariesAlive.load() > 0, "an Http::Library is made before any Http");
    ++httpsAlive;
    transport = HttpTransport::make([this](std::unique_ptr<HttpTransfer> transfer, HttpReply reply) {
        finish(std::move(transfer), std::move(reply));
    });
}

Http::~Http() {
    QUILLABY_EXPECT_MAIN_THREAD();
    transport.reset();   // its thread stops here, so nothing finishes into what goes next
    --httpsAlive;
}

bool Http::settle(std::chrono::milliseconds perRequest) {
    MutexLock lock(mutex);
    // Where answers need the main thread to return to its loop, blocking here could never see one
    // arrive.
    if (!transport->finishesWhileWaiting()) return underWay.empty();
    for (;;) {
        if (underWay.empty()) return true;
        // The youngest request decides how long there is still to wait.
        auto youngest = std::chrono::steady_clock::time_point::min();
        for (const auto& [transfer, started] : underWay) youngest = std::max(youngest, started);
        // Worked out afresh on each pass, since a finished request may have been the youngest.
        // With 5 s per request and starts at 0 s and 3 s, the wait ends at 8 s; once the later one
        // finishes, it ends at 5 s.
        const auto until = youngest + perRequest;
        if (std::chrono::steady_clock::now() >= until) return false;
        answered.wait_until(lock.unique(), until);
    }
}

HttpRequest Http::get(const std::string& url, Callback onReply, HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<HttpTransfer>();
    transfer->method = HttpTransfer::Method::Get;
    transfer->url = url;
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::head(const std::string& url, Callback onReply, HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<HttpTransfer>();
    transfer->method = HttpTransfer::Method::Head;
    transfer->url = url;
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::post(const std::string& url, const HttpFields& fields, Callback onReply,
                       HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<HttpTransfer>();
    transfer->method = HttpTransfer::Method::Post;
    transfer->url = url;
    transfer->body = formBody(fields);
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::start(std::unique_ptr<HttpTransfer> transfer, Callback onReply, const HttpRequestOptions& requestOptions) {
    QUILLABY_EXPECT_MAIN_THREAD();
    QUILLABY_EXPECT(onReply != nullptr, "a request needs a receiver for its reply");
    QUILLABY_EXPECT(requestOptions.maxRedirects >= 0, "a request follows no redirects or some");
    auto state = std::make_shared<HttpRequest::State>();
    state->callback = std::move(onReply);
    transfer->state = state;
    transfer->headers = requestOptions.headers;
    transfer->connectTimeout = options.connectTimeout;
    transfer->timeout = requestOptions.timeout.value_or(options.totalTimeout);
    transfer->maxRedirects = requestOptions.maxRedirects;
    transfer->maxBodyBytes = requestOptions.maxBodyBytes.value_or(options.maxBodyBytes);
    {
        MutexLock lock(mutex);
        // Noted before begin(), which may finish the transfer within the call; noted afterwards,
        // the entry would never be erased. The lock is let go first because finish() takes the
        // same mutex.
        underWay.emplace(transfer.get(), std::chrono::steady_clock::now());
    }
    transport->begin(std::move(transfer));
    return HttpRequest(state);
}

void Http::finish(std::unique_ptr<HttpTransfer> transfer, HttpReply reply) {
    // Posted before the entry is erased, so when settle() returns true the replies are already in
    // the queue. The transfer itself stays alive until the end, as its address is the key to
    // erase.
    completions.post([state = std::move(transfer->state), reply = std::move(reply)] {
        // The callback is moved out before it runs, so it may cancel or replace its own handle
        // without destroying the function being executed; pending() is already false by then.
        if (auto callback = std::exchange(state->callback, nullptr)) callback(reply);
    });
    {
        MutexLock lock(mutex);
        underWay.erase(transfer.get());
    }
    answered.notify_all();
}

} // namespace platform
