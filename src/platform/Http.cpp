/*
 * Sends HTTP and HTTPS requests on one worker thread through libcurl's multi interface. get(),
 * head() and post() build a Transfer, start() configures it and leaves it in incoming under the
 * mutex, and work() drives it and posts the reply to the CompletionQueue, where the callback is
 * taken from the state shared with the HttpRequest. underWay records what is not yet answered, for
 * settle() to wait on. An Http::Library has to exist before the first Http, whose constructor only
 * tests whether libcurl is ready.
 */
#include "platform/Http.h"

#include "platform/CompletionQueue.h"
#include "platform/LateLibrary.h"
#include "platform/Log.h"

// The calls go through the table below: no type-checking wrappers around curl_easy_setopt.
#define CURL_DISABLE_TYPECHECK
#include <SDL.h>
#include <curl/curl.h>

#include <map>

namespace platform {
namespace {

// libcurl brings some twenty libraries of its own (TLS, HTTP/2, IDN, ...), which cost more to load
// at process start than showing the launch picture takes. It is opened with the first
// Http::Library instead, after that picture is on screen (LateLibrary). Builds that link libcurl
// statically define QUILLABY_LINKED_CURL.
struct CurlApi {
// Both kinds of table are made from this one list. A libcurl function newly called below needs an
// entry here and its own define further down.
#define QUILLABY_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup) \
    X(curl_easy_escape) \
    X(curl_easy_getinfo) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_strerror) \
    X(curl_easy_unescape) \
    X(curl_free) \
    X(curl_global_cleanup) \
    X(curl_global_init) \
    X(curl_multi_add_handle) \
    X(curl_multi_cleanup) \
    X(curl_multi_info_read) \
    X(curl_multi_init) \
    X(curl_multi_perform) \
    X(curl_multi_poll) \
    X(curl_multi_remove_handle) \
    X(curl_multi_wakeup) \
    X(curl_slist_append) \
    X(curl_slist_free_all)
#ifdef QUILLABY_LINKED_CURL
    QUILLABY_LINKED_TABLE(QUILLABY_CURL_FUNCTIONS)
#else
    QUILLABY_LATE_TABLE(QUILLABY_CURL_FUNCTIONS, "libcurl.so.4")
#endif
};

CurlApi curlApi;

} // namespace
} // namespace platform

// From here on every libcurl call goes through the table (curl.h wraps two of them in macros).
#undef curl_easy_setopt
#undef curl_easy_getinfo
// These come after the table because they could otherwise replace the names in its list too.
// Inside its own replacement a macro's name is not expanded again, so there it means the table's
// member.
#define curl_easy_cleanup platform::curlApi.curl_easy_cleanup
#define curl_easy_escape platform::curlApi.curl_easy_escape
#define curl_easy_getinfo platform::curlApi.curl_easy_getinfo
#define curl_easy_init platform::curlApi.curl_easy_init
#define curl_easy_setopt platform::curlApi.curl_easy_setopt
#define curl_easy_strerror platform::curlApi.curl_easy_strerror
#define curl_easy_unescape platform::curlApi.curl_easy_unescape
#define curl_free platform::curlApi.curl_free
#define curl_global_cleanup platform::curlApi.curl_global_cleanup
#define curl_global_init platform::curlApi.curl_global_init
#define curl_multi_add_handle platform::curlApi.curl_multi_add_handle
#define curl_multi_cleanup platform::curlApi.curl_multi_cleanup
#define curl_multi_info_read platform::curlApi.curl_multi_info_read
#define curl_multi_init platform::curlApi.curl_multi_init
#define curl_multi_perform platform::curlApi.curl_multi_perform
#define curl_multi_poll platform::curlApi.curl_multi_poll
#define curl_multi_remove_handle platform::curlApi.curl_multi_remove_handle
#define curl_multi_wakeup platform::curlApi.curl_multi_wakeup
#define curl_slist_append platform::curlApi.curl_slist_append
#define curl_slist_free_all platform::curlApi.curl_slist_free_all

namespace platform {

// Lives on the main thread: the callback is taken (and so run at most once) or dropped there.
struct HttpRequest::State {
    Http::Callback callback;
};

std::optional<std::string> Http::percentEncode(const std::string& text) {
    // Loads libcurl itself, so it works before any Http exists; nullopt means that libcurl could
    // not be loaded or refused the text.
    if (!curlApi.load()) return std::nullopt;
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    if (!escaped) return std::nullopt;
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::optional<std::string> Http::percentDecode(const std::string& text) {
    if (!curlApi.load()) return std::nullopt;
    int length = 0;
    char* plain = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
    if (!plain) return std::nullopt;
    // The length is used because decoded text may hold zero bytes: "a%00b" becomes 3 bytes, not 1.
    std::string result(plain, std::size_t(length));
    curl_free(plain);
    return result;
}

bool Http::settle(std::chrono::milliseconds perRequest) {
    std::unique_lock lock(mutex);
    for (;;) {
        if (underWay.empty() || stopping) return true;
        // The youngest request decides how long there is still to wait.
        auto youngest = std::chrono::steady_clock::time_point::min();
        // With 5 s per request and starts at 0 s and 3 s, waiting ends at 8 s. The limit is worked
        // out anew after each wake-up: it falls back to 5 s if the later request is answered
        // first, and a request started meanwhile extends it.
        for (const auto& [transfer, started] : underWay) youngest = std::max(youngest, started);
        const auto until = youngest + perRequest;
        if (std::chrono::steady_clock::now() >= until) return false;
        answered.wait_until(lock, until);
    }
}

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
    // Taking over a request cancels the one held before; without this test, assigning a request to
    // itself would cancel it.
    if (this != &other) {
        cancel();
        state = std::move(other.state);
    }
    return *this;
}

// Only the callback is dropped: the worker still carries on with the transfer, settle() still
// counts it, and its completion then finds nothing to call.
void HttpRequest::cancel() {
    if (state) state->callback = nullptr;
    state.reset();
}

// Already false while the callback runs, since the completion empties the state before calling.
bool HttpRequest::pending() const { return state && state->callback; }

// What one request needs, held at a fixed address because libcurl keeps pointers to the object,
// its error buffer and its post body. One thread uses it at a time: the caller's until it is in
// incoming, then the worker's.
struct Http::Transfer {
    struct Cleanup {
        void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
        void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    };
    std::unique_ptr<CURL, Cleanup> easy{curlApi.ready ? curl_easy_init() : nullptr};   // none without libcurl
    std::unique_ptr<curl_slist, Cleanup> headers;
    std::string postBody;                 // must outlive the transfer: libcurl does not copy it
    std::string body;
    std::size_t maxBodyBytes = 0;
    bool tooLarge = false;
    char error[CURL_ERROR_SIZE] = {};
    std::shared_ptr<HttpRequest::State> state;
};

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<Http::Transfer*>(target);
    const std::size_t bytes = size * count;
    // Checked before appending, so the body never exceeds the limit: with a limit of 10 and 6
    // bytes held, 4 more are kept and 5 end the transfer.
    if (transfer.body.size() + bytes > transfer.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;   // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, bytes);
    return bytes;
}

std::string escape(CURL* easy, const std::string& text) {
    char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
    if (!escaped) return {};
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

} // namespace

Http::Library::Library() {
    if (curlApi.load())
        curl_global_init(CURL_GLOBAL_DEFAULT);
    else
        logWarning(std::string("loading libcurl, every request will fail: ") + SDL_GetError());
}

Http::Library::~Library() {
    if (curlApi.ready) curl_global_cleanup();
}

Http::Http(CompletionQueue& queue) : Http(queue, Options{}) {}

Http::Http(CompletionQueue& queue, Options givenOptions) : completions(queue), options(givenOptions) {
    if (!curlApi.ready) return;   // every request then ends as an I/O failure
    multi = curl_multi_init();
    // Started last, because work() reads multi without the lock.
    worker = std::thread([this] { work(); });
}

Http::~Http() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    if (!multi) return;
    // libcurl remembers a wake-up sent just before a poll begins, so the worker sees stopping
    // without sitting out the poll's second. It must be joined before the multi handle it uses is
    // cleaned up.
    curl_multi_wakeup(static_cast<CURLM*>(multi));
    worker.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

HttpRequest Http::get(const std::string& url, Callback onReply, HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<Transfer>();
    if (transfer->easy) {
        curl_easy_setopt(transfer->easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(transfer->easy.get(), CURLOPT_HTTPGET, 1L);
    }
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::head(const std::string& url, Callback onReply, HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<Transfer>();
    if (transfer->easy) {
        curl_easy_setopt(transfer->easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(transfer->easy.get(), CURLOPT_NOBODY, 1L);
    }
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::post(const std::string& url, const HttpFields& fields, Callback onReply,
                       HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<Transfer>();
    if (transfer->easy) {
        for (const auto& [name, value] : fields) {
            // Each pair adds at least "=", so the body is empty only before the first: a as "1 2"
            // and b as "x&y" give "a=1%202&b=x%26y".
            if (!transfer->postBody.empty()) transfer->postBody += '&';
            transfer->postBody += escape(transfer->easy.get(), name) + "=" + escape(transfer->easy.get(), value);
        }
        curl_easy_setopt(transfer->easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(transfer->easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->postBody.size()));
        curl_easy_setopt(transfer->easy.get(), CURLOPT_POSTFIELDS, transfer->postBody.c_str());
    }
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::start(std::unique_ptr<Transfer> transfer, Callback onReply, const HttpRequestOptions& requestOptions) {
    auto state = std::make_shared<HttpRequest::State>();
    state->callback = std::move(onReply);
    transfer->state = state;
    CURL* easy = transfer->easy.get();
    if (!easy) {
        // Even this failure is posted like any other reply, so it can still be cancelled before
        // the completion runs.
        completions.post([state] {
            if (auto callback = std::exchange(state->callback, nullptr))
                callback(HttpReply{false, 0, {}, "cannot make a request"});
        });
        return HttpRequest(state);
    }
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, requestOptions.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, requestOptions.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(requestOptions.timeout.value_or(options.totalTimeout).count()));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    // Appending returns the list's head, the same one when the list is not empty; releasing it
    // first keeps reset() from freeing the list it is being given.
    for (const auto& line : requestOptions.headers)
        transfer->headers.reset(curl_slist_append(transfer->headers.release(), line.c_str()));
    if (transfer->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());
    transfer->maxBodyBytes = requestOptions.maxBodyBytes.value_or(options.maxBodyBytes);
    {
        // Both entries are made under one lock, so the worker cannot finish a request before
        // settle() could know of it. The key is read before the pointer is moved away.
        std::lock_guard lock(mutex);
        underWay.emplace(transfer.get(), std::chrono::steady_clock::now());
        incoming.push_back(std::move(transfer));
    }
    // Without this a new request could lie in incoming until the worker's poll times out, up to
    // 1000 ms.
    curl_multi_wakeup(static_cast<CURLM*>(multi));
    return HttpRequest(state);
}

void Http::work() {
    auto* handle = static_cast<CURLM*>(multi);
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            for (auto& transfer : incoming) {
                CURL* easy = transfer->easy.get();
                curl_multi_add_handle(handle, easy);
                running.emplace(easy, std::move(transfer));
            }
            incoming.clear();
        }
        int active = 0;
        curl_multi_perform(handle, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(handle, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // libcurl's message is no longer valid once the handle is removed, so handle and
            // result are copied out first.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(handle, easy);
            auto found = running.find(easy);
            if (found == running.end()) continue;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            running.erase(found);

            HttpReply reply;
            // A complete HTTP answer counts as answered whatever its status, a 404 included;
            // failure is for transfers that broke off.
            if (result == CURLE_OK) {
                reply.answered = true;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
                reply.body = std::move(transfer->body);
            } else {
                // tooLarge goes first because libcurl itself would only report a failed write; its
                // detailed message comes next, and the general text for the code last.
                reply.failure = transfer->tooLarge ? "the answer is too large"
                                : transfer->error[0] ? transfer->error
                                                     : curl_easy_strerror(result);
            }
            completions.post([state = std::move(transfer->state), reply = std::move(reply)] {
                if (auto callback = std::exchange(state->callback, nullptr)) callback(reply);
            });
            {
                std::lock_guard lock(mutex);
                // Removed only after the reply is posted, so a reply is already in the queue when
                // settle() stops counting its request. The transfer is still alive here, so no new
                // one can have taken its address.
                underWay.erase(transfer.get());
            }
            answered.notify_all();
        }
        curl_multi_poll(handle, nullptr, 0, 1000, nullptr);
    }
    // Handles must leave the multi handle before running is destroyed and cleans them up. Requests
    // cut off here get no reply.
    for (auto& [easy, transfer] : running) curl_multi_remove_handle(handle, easy);
}

} // namespace platform
