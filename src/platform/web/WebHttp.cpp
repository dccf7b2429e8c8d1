// Http in the browser: each request is one fetch() (library.js); its answer waits in the page until
// the loop's next turn moves it to the completion queue, so replies come on later turns as on the
// desktop. The same limits hold: the whole request's time-out, the answer's size (checked while it
// streams in), no cookies and no referrer; with maxRedirects 0 a redirect is an I/O failure. The
// browser follows at most its own number of redirects and cannot be told a smaller one.
#include "platform/Http.h"

#include "platform/CompletionQueue.h"
#include "platform/web/WebPage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <vector>

namespace platform {

struct HttpRequest::State {
    Http::Callback callback;
};

struct Http::Transfer {
    int id = 0;
    std::string method, url, body;
    std::shared_ptr<HttpRequest::State> state;
};

namespace {

// The one Http of the run takes the answers; with none, they are dropped.
std::function<void()> takeAnswers;
int nextId = 1;

} // namespace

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

std::optional<std::string> Http::percentEncode(const std::string& text) {
    std::vector<char> out(text.size() * 3 + 1);
    int written = qyPercentEncode(text.c_str(), out.data(), int(out.size()));
    if (written < 0) {
        out.resize(std::size_t(-written));
        written = qyPercentEncode(text.c_str(), out.data(), int(out.size()));
    }
    if (written < 0) return std::nullopt;
    return std::string(out.data(), std::size_t(written));
}

std::optional<std::string> Http::percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '%' && i + 2 < text.size() &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 2]));
        if (!escape) {
            out += text[i];
            continue;
        }
        out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
    }
    return out;
}

Http::Library::Library() = default;
Http::Library::~Library() = default;

Http::Http(CompletionQueue& queue) : Http(queue, Options{}) {}

Http::Http(CompletionQueue& queue, Options givenOptions) : completions(queue), options(givenOptions) {
    takeAnswers = [this] { work(); };
}

// The fetches under way run to their end; their answers are dropped as they come.
Http::~Http() {
    takeAnswers = nullptr;
    stopping = true;       // the desktop's worker fields, unused here
    multi = nullptr;
}

// The web's loop never waits for the network: answers come on later turns.
bool Http::settle(std::chrono::milliseconds) { return underWay.empty(); }

HttpRequest Http::get(const std::string& url, Callback onReply, HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<Transfer>();
    transfer->method = "GET";
    transfer->url = url;
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::head(const std::string& url, Callback onReply, HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<Transfer>();
    transfer->method = "HEAD";
    transfer->url = url;
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::post(const std::string& url, const HttpFields& fields, Callback onReply,
                       HttpRequestOptions requestOptions) {
    auto transfer = std::make_unique<Transfer>();
    transfer->method = "POST";
    transfer->url = url;
    for (const auto& [name, value] : fields) {
        if (!transfer->body.empty()) transfer->body += '&';
        transfer->body += percentEncode(name).value_or("") + "=" + percentEncode(value).value_or("");
    }
    requestOptions.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    return start(std::move(transfer), std::move(onReply), requestOptions);
}

HttpRequest Http::start(std::unique_ptr<Transfer> transfer, Callback onReply, const HttpRequestOptions& requestOptions) {
    auto state = std::make_shared<HttpRequest::State>();
    state->callback = std::move(onReply);
    transfer->state = state;
    transfer->id = nextId++;
    std::string headers;
    for (const auto& line : requestOptions.headers) {
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) continue;
        headers += line + "\n";
    }
    const auto timeout = requestOptions.timeout.value_or(options.totalTimeout).count();
    const std::size_t maxBytes = std::min<std::size_t>(requestOptions.maxBodyBytes.value_or(options.maxBodyBytes),
                                                       std::size_t(0x7fffffff));
    qyHttpStart(transfer->id, transfer->method.c_str(), transfer->url.c_str(), headers.c_str(), transfer->body.data(),
                int(transfer->body.size()), int(std::min<long long>(timeout, 0x7fffffff)), int(requestOptions.maxRedirects),
                int(maxBytes));
    underWay.emplace(transfer.get(), std::chrono::steady_clock::now());
    incoming.push_back(std::move(transfer));
    return HttpRequest(state);
}

void Http::work() {
    int wasAnswered = 0, status = 0, bodyLength = 0;
    char failure[256];
    while (const int id = qyHttpNext(&wasAnswered, &status, &bodyLength, failure, int(sizeof failure))) {
        auto found = std::find_if(incoming.begin(), incoming.end(), [id](const auto& t) { return t->id == id; });
        if (found == incoming.end()) {
            qyHttpCopyBody(nullptr);
            continue;
        }
        std::unique_ptr<Transfer> transfer = std::move(*found);
        incoming.erase(found);
        underWay.erase(transfer.get());
        HttpReply reply;
        reply.answered = wasAnswered != 0;
        if (reply.answered) {
            reply.status = status;
            reply.body.resize(std::size_t(bodyLength));
            qyHttpCopyBody(reply.body.data());
        } else {
            qyHttpCopyBody(nullptr);
            reply.failure = failure;
        }
        completions.post([state = std::move(transfer->state), reply = std::move(reply)] {
            if (auto callback = std::exchange(state->callback, nullptr)) callback(reply);
        });
    }
}

namespace web {

void deliverFetches() {
    if (takeAnswers) {
        takeAnswers();
        return;
    }
    int answered = 0, status = 0, bodyLength = 0;
    char failure[8];
    while (qyHttpNext(&answered, &status, &bodyLength, failure, int(sizeof failure))) qyHttpCopyBody(nullptr);
}

} // namespace web

} // namespace platform
