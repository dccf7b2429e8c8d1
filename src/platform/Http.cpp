#include "platform/Http.h"

#include "platform/CompletionQueue.h"

#include <curl/curl.h>

#include <map>

namespace platform {

// Lives on the main thread: the callback is taken (and so run at most once) or dropped there.
struct HttpRequest::State {
    Http::Callback callback;
};

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
    if (this != &other) {
        cancel();
        state = std::move(other.state);
    }
    return *this;
}

void HttpRequest::cancel() {
    if (state) state->callback = nullptr;
    state.reset();
}

bool HttpRequest::pending() const { return state && state->callback; }

struct Http::Transfer {
    struct Cleanup {
        void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
        void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    };
    std::unique_ptr<CURL, Cleanup> easy{curl_easy_init()};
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
    if (transfer.body.size() + bytes > transfer.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;   // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, bytes);
    return bytes;
}

std::string escape(CURL* easy, const std::string& text) {
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(easy, text.data(), static_cast<int>(text.size())), &curl_free);
    return escaped ? std::string(escaped.get()) : std::string{};
}

} // namespace

Http::Library::Library() { curl_global_init(CURL_GLOBAL_DEFAULT); }
Http::Library::~Library() { curl_global_cleanup(); }

Http::Http(CompletionQueue& queue) : Http(queue, Options{}) {}

Http::Http(CompletionQueue& queue, Options givenOptions) : completions(queue), options(givenOptions) {
    multi = curl_multi_init();
    worker = std::thread([this] { work(); });
}

Http::~Http() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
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
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(requestOptions.timeout.value_or(options.totalTimeout).count()));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    for (const auto& line : requestOptions.headers)
        transfer->headers.reset(curl_slist_append(transfer->headers.release(), line.c_str()));
    if (transfer->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());
    transfer->maxBodyBytes = options.maxBodyBytes;
    {
        std::lock_guard lock(mutex);
        incoming.push_back(std::move(transfer));
    }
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
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(handle, easy);
            auto found = running.find(easy);
            if (found == running.end()) continue;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            running.erase(found);

            HttpReply reply;
            if (result == CURLE_OK) {
                reply.answered = true;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
                reply.body = std::move(transfer->body);
            } else {
                reply.failure = transfer->tooLarge ? "the answer is too large"
                                : transfer->error[0] ? transfer->error
                                                     : curl_easy_strerror(result);
            }
            completions.post([state = std::move(transfer->state), reply = std::move(reply)] {
                if (auto callback = std::exchange(state->callback, nullptr)) callback(reply);
            });
        }
        curl_multi_poll(handle, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, transfer] : running) curl_multi_remove_handle(handle, easy);
}

} // namespace platform
