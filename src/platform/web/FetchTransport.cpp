// The browser's HTTP transport: each request is one fetch() (library.js); its answer waits in the
// page until the loop's next turn moves it on (deliverFetches), so replies come on later turns as
// on the desktop. The same limits hold: the whole request's time-out, the answer's size (checked
// while it streams in), no cookies and no referrer; with maxRedirects 0 a redirect is an I/O
// failure. The browser follows at most its own number of redirects and cannot be told a smaller one.
#include "platform/HttpTransport.h"

#include "platform/Contract.h"
#include "platform/web/WebPage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

namespace platform {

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

void HttpTransport::setUpLibrary() {}
void HttpTransport::tearDownLibrary() {}

namespace {

class FetchTransport;
// The one transport of the run takes the answers; with none, they are dropped.
FetchTransport* current = nullptr;
// Ids run on across transports, so a late answer to an earlier one is never taken for a new request.
int nextId = 1;

const char* methodName(HttpTransfer::Method method) {
    switch (method) {
    case HttpTransfer::Method::Get: return "GET";
    case HttpTransfer::Method::Head: return "HEAD";
    case HttpTransfer::Method::Post: return "POST";
    }
    return "GET";
}

class FetchTransport final : public HttpTransport {
public:
    explicit FetchTransport(Finished whenFinished) : finished(std::move(whenFinished)) {
        QUILLABY_EXPECT(current == nullptr, "one Http a run in the browser");
        current = this;
    }
    // The fetches under way run to their end; their answers are dropped as they come.
    ~FetchTransport() override { current = nullptr; }

    void begin(std::unique_ptr<HttpTransfer> transfer) override {
        const int id = nextId++;
        std::vector<std::string> lines = transfer->headers;
        if (transfer->method == HttpTransfer::Method::Post)
            lines.push_back("Content-Type: application/x-www-form-urlencoded");
        std::string headers;
        for (const auto& line : lines) {
            if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) continue;
            headers += line + "\n";
        }
        const auto timeout = std::min<long long>(transfer->timeout.count(), 0x7fffffff);
        const std::size_t maxBytes = std::min<std::size_t>(transfer->maxBodyBytes, std::size_t(0x7fffffff));
        qyHttpStart(id, methodName(transfer->method), transfer->url.c_str(), headers.c_str(), transfer->body.data(),
                    int(transfer->body.size()), int(timeout), int(transfer->maxRedirects), int(maxBytes));
        underWay.emplace(id, std::move(transfer));
    }

    // Answers come only between turns: the page's loop runs on this one thread.
    bool finishesWhileWaiting() const override { return false; }

    void takeAnswers() {
        int wasAnswered = 0, status = 0, bodyLength = 0;
        char failure[256];
        while (const int id = qyHttpNext(&wasAnswered, &status, &bodyLength, failure, int(sizeof failure))) {
            const auto found = underWay.find(id);
            if (found == underWay.end()) {
                qyHttpCopyBody(nullptr);
                continue;
            }
            std::unique_ptr<HttpTransfer> transfer = std::move(found->second);
            underWay.erase(found);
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
            finished(std::move(transfer), std::move(reply));
        }
    }

private:
    Finished finished;
    std::map<int, std::unique_ptr<HttpTransfer>> underWay;   // by the page's request id
};

} // namespace

std::unique_ptr<HttpTransport> HttpTransport::make(Finished finished) {
    return std::make_unique<FetchTransport>(std::move(finished));
}

namespace web {

void deliverFetches() {
    if (current) {
        current->takeAnswers();
        return;
    }
    int answered = 0, status = 0, bodyLength = 0;
    char failure[8];
    while (qyHttpNext(&answered, &status, &bodyLength, failure, int(sizeof failure))) qyHttpCopyBody(nullptr);
}

} // namespace web

} // namespace platform
