// WebRoot: the web build's files, served under the site prefix beside the score API. Picks a
// precompressed .br or .gz sibling by Accept-Encoding, answers HEAD, conditional requests (ETag)
// and one byte range (a <video> element streams the film with them). Names that carry a content
// hash are cached for a year; everything else is revalidated. Never lists a folder and never
// opens anything outside the root: dot segments, NUL and control bytes in the path are refused,
// and a symlink that leads out of the root is not followed.
// Thread-safe: answer() only reads the file system.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

class WebRoot {
public:
    // Throws std::runtime_error when dir is not a readable folder.
    explicit WebRoot(const std::string& dir);

    // What a request carries that the answer depends on; empty when absent.
    struct Ask {
        std::string_view method;
        std::string_view target;          // as the client sent it: still percent-encoded, with any query
        std::string_view acceptEncoding;
        std::string_view range;
        std::string_view ifRange;
        std::string_view ifNoneMatch;
    };
    struct Answer {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        int fd = -1;                      // the file to send from offset, length bytes; owned by the answer
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::string body;                 // sent when fd is -1
        Answer() = default;
        Answer(Answer&& other) noexcept;
        Answer& operator=(Answer&& other) noexcept;
        ~Answer();
        int releaseFd() { return std::exchange(fd, -1); }
    };

    // Whether path (decoded, without the query) is one this root answers: under the site prefix
    // (or the prefix without its last slash) and not one of the score service's own routes.
    static bool serves(std::string_view path);
    Answer answer(const Ask& ask) const;

private:
    std::string root;                     // canonical, without a trailing slash
};

} // namespace server
