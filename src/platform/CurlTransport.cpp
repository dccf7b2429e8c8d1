// The desktop's HTTP transport: libcurl, one multi handle driven by one worker thread.
#include "platform/HttpTransport.h"

#include "platform/Contract.h"
#include "platform/Guarded.h"
#include "platform/LateLibrary.h"
#include "platform/Log.h"

// The calls go through the table below: no type-checking wrappers around curl_easy_setopt.
#define CURL_DISABLE_TYPECHECK
#include <SDL.h>
#include <curl/curl.h>

#include <map>
#include <thread>

namespace platform {
namespace {

// libcurl brings some twenty libraries of its own (TLS, HTTP/2, IDN, ...), which cost more to load
// at process start than showing the launch picture takes. It is opened with the first
// Http::Library instead, after that picture is on screen (LateLibrary). Builds that link libcurl
// statically define QUILLABY_LINKED_CURL.
struct CurlApi {
// The list of libcurl functions this file may call, handed to the table macro as X entries. A
// newly used function needs an entry here and a matching #define below.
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
// These stay below the table, or the names in its list would be replaced too. A macro is not
// expanded again inside its own replacement, so the member name after the dot survives.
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

// Loads libcurl if need be, so it does not depend on a transport having been made. "a b" becomes
// "a%20b"; a failed load or escape gives nullopt.
std::optional<std::string> Http::percentEncode(const std::string& text) {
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
    // Built from the reported length, as decoded text may hold a zero byte: "%00" gives a string
    // of one byte, not an empty one.
    std::string result(plain, std::size_t(length));
    curl_free(plain);
    return result;
}

// A failed load is logged and not thrown; make() then falls back to NoTransport.
void HttpTransport::setUpLibrary() {
    if (curlApi.load())
        curl_global_init(CURL_GLOBAL_DEFAULT);
    else
        logWarning(std::string("loading libcurl, every request will fail: ") + SDL_GetError());
}

void HttpTransport::tearDownLibrary() {
    // Tests ready and does not call load(), so that shutting down never opens the library just to
    // clean it up.
    if (curlApi.ready) curl_global_cleanup();
}

namespace {

// One request on libcurl's side: the easy handle and what it writes into.
struct CurlTransfer {
    struct Cleanup {
        void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
        void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    };
    std::unique_ptr<HttpTransfer> request;   // its body must outlive the transfer: libcurl does not copy it
    std::unique_ptr<CURL, Cleanup> easy{curl_easy_init()};
    std::unique_ptr<curl_slist, Cleanup> headers;
    std::string body;
    bool tooLarge = false;
    // Stays empty unless libcurl has a detailed message to leave; work() tests its first character
    // before using it.
    char error[CURL_ERROR_SIZE] = {};
};

// libcurl's write callback, run on the worker inside curl_multi_perform, once for each chunk. The
// limit is checked before appending, so body never exceeds maxBodyBytes: with a limit of 10 and 8
// bytes held, a chunk of 2 is kept and one of 3 ends the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<CurlTransfer*>(target);
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.request->maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;   // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// Runs on the thread that called begin(), before the worker knows of the handle. It gives libcurl
// pointers into transfer, which must therefore keep its address until the handle is done with.
void configure(CurlTransfer& transfer) {
    CURL* easy = transfer.easy.get();
    const HttpTransfer& request = *transfer.request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    switch (request.method) {
    case HttpTransfer::Method::Get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case HttpTransfer::Method::Head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case HttpTransfer::Method::Post:
        // The explicit size keeps libcurl from measuring the body with strlen, which would cut it
        // at the first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        break;
    }
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    // Keeps libcurl from using signals for its timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Other schemes, such as file:, are refused both in the first address and in a redirect's
    // target.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With no redirects allowed, a 3xx reply is itself the answer; otherwise going past the limit
    // fails the transfer.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.maxRedirects);
    // The first check is of the certificate's chain, the second that it was issued for the host
    // asked; either alone would accept a wrong server.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The first limit covers connecting alone, the second the whole transfer, connecting included.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    // The append returns the list's head. Using release() here matters: with get(), reset() would
    // free the old list while the same head is being stored.
    for (const auto& line : request.headers)
        transfer.headers.reset(curl_slist_append(transfer.headers.release(), line.c_str()));
    if (transfer.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
}

// begin() queues a configured transfer under the mutex; the worker moves it into the multi handle,
// drives it and calls finished from its own thread. Other threads touch the running multi handle
// only through curl_multi_wakeup, which libcurl allows from any thread.
class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(Finished whenFinished) : finished(std::move(whenFinished)) {
        multi = curl_multi_init();
        worker = std::thread([this] { work(); });
    }

    // The wakeup cuts the worker's poll short, and the join comes before the cleanup because the
    // worker uses multi until it ends. Requests still unfinished are dropped without a call to
    // finished.
    ~CurlTransport() override {
        {
            MutexLock lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        worker.join();
        curl_multi_cleanup(multi);
    }

    void begin(std::unique_ptr<HttpTransfer> request) override {
        auto transfer = std::make_unique<CurlTransfer>();
        transfer->request = std::move(request);
        if (!transfer->easy) {
            // Here finished runs on the caller's thread, before begin() returns, and not on the
            // worker.
            finished(std::move(transfer->request), HttpReply{false, 0, {}, "cannot make a request"});
            return;
        }
        configure(*transfer);
        {
            MutexLock lock(mutex);
            incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    bool finishesWhileWaiting() const override { return true; }

private:
    void work();

    Finished finished;
    CURLM* multi = nullptr;                                          // the worker's alone
    Mutex mutex;
    std::vector<std::unique_ptr<CurlTransfer>> incoming QUILLABY_GUARDED_BY(mutex);
    bool stopping QUILLABY_GUARDED_BY(mutex) = false;
    std::thread worker;                                              // last: it starts once the rest is made
};

// Each round adopts new transfers, lets libcurl do what it can without blocking, reports those
// that ended, then sleeps until there is more to do.
void CurlTransport::work() {
    std::map<CURL*, std::unique_ptr<CurlTransfer>> running;
    for (;;) {
        {
            MutexLock lock(mutex);
            if (stopping) break;
            for (auto& transfer : incoming) {
                // Moving the owner into the map leaves the CurlTransfer itself in place, so the
                // pointers configure() gave to libcurl stay valid.
                CURL* easy = transfer->easy.get();
                curl_multi_add_handle(multi, easy);
                running.emplace(easy, std::move(transfer));
            }
            incoming.clear();
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Both values are copied out first, since removing the handle invalidates message.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi, easy);
            auto found = running.find(easy);
            if (found == running.end()) continue;
            // Taken out of the map but kept alive to the end of this round, as the easy handle is
            // still asked for its status below.
            std::unique_ptr<CurlTransfer> transfer = std::move(found->second);
            running.erase(found);

            HttpReply reply;
            // Success means that an HTTP reply came, whatever its status: a 404 counts as answered
            // too.
            if (result == CURLE_OK) {
                reply.answered = true;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
                reply.body = std::move(transfer->body);
            } else {
                // The size limit goes first because libcurl would report it merely as a write
                // error; then its detailed message, then the general text for the code.
                reply.failure = transfer->tooLarge ? "the answer is too large"
                                : transfer->error[0] ? transfer->error
                                                     : curl_easy_strerror(result);
            }
            // The mutex is not held, so finished may call begin(). While it runs, the other
            // transfers stand still.
            finished(std::move(transfer->request), std::move(reply));
        }
        // Wakes on socket activity, a wakeup or after 1000 ms. A wakeup sent before the poll
        // starts is remembered, so a request queued just after the lock was released is not left
        // waiting.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // The handles must leave multi before running is destroyed and cleans them up.
    for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
}

// Without libcurl every request ends at once as an I/O failure.
class NoTransport final : public HttpTransport {
public:
    explicit NoTransport(Finished whenFinished) : finished(std::move(whenFinished)) {}
    void begin(std::unique_ptr<HttpTransfer> request) override {
        finished(std::move(request), HttpReply{false, 0, {}, "cannot make a request"});
    }
    bool finishesWhileWaiting() const override { return true; }

private:
    Finished finished;
};

} // namespace

std::unique_ptr<HttpTransport> HttpTransport::make(Finished finished) {
    // Only reads ready, so the library has to be loaded before a transport is made.
    if (!curlApi.ready) return std::make_unique<NoTransport>(std::move(finished));
    return std::make_unique<CurlTransport>(std::move(finished));
}

} // namespace platform
