// HttpTransport: what carries the requests Http makes, one implementation per platform: libcurl's
// multi handle on one worker thread on the desktop (CurlTransport.cpp), the page's fetch in the browser
// (web/FetchTransport.cpp). Http keeps every request's bookkeeping (its handle, its one reply, the
// requests under way); a transport only moves the bytes and says how each transfer ended.
#pragma once
#include "platform/Http.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One request, as Http hands it to the transport.
struct HttpTransfer {
    enum class Method { Get, Head, Post };
    Method method = Method::Get;
    std::string url;
    std::string body;                             // a POST's encoded form
    std::vector<std::string> headers;             // "Name: value" lines
    std::chrono::milliseconds connectTimeout{};
    std::chrono::milliseconds timeout{};          // the whole request
    long maxRedirects = 0;                        // 0 follows none
    std::size_t maxBodyBytes = 0;                 // a longer answer is an I/O failure
    std::shared_ptr<HttpRequest::State> state;    // Http's; the transport only carries it
};

class HttpTransport {
public:
    // How a transfer ended, called once for each transfer begun: on the transport's own thread,
    // or on the main thread (inside begin() for one that cannot be begun at all).
    using Finished = std::function<void(std::unique_ptr<HttpTransfer> transfer, HttpReply reply)>;

    // The platform's transport; finished outlives it.
    static std::unique_ptr<HttpTransport> make(Finished finished);
    // The process-wide set-up and its end (Http::Library's), on the main thread.
    static void setUpLibrary();
    static void tearDownLibrary();

    virtual ~HttpTransport() = default;           // abandons the transfers under way, unfinished
    virtual void begin(std::unique_ptr<HttpTransfer> transfer) = 0;
    // Whether a transfer can finish while the main thread waits (Http::settle).
    virtual bool finishesWhileWaiting() const = 0;
};

} // namespace platform
