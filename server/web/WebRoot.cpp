/*
 * Turns a request into an answer: either an open descriptor with a byte window to send, or a short
 * text body. The path is decoded once, checked segment by segment, joined to the root and resolved
 * by realpath; only a result still below the root is opened. The type table then decides whether a
 * precompressed neighbour may stand in, and the size and time of the file actually opened form the
 * entity tag on which the conditional and range steps rest. An Answer owns its descriptor, so an
 * early return closes it. Callers route with serves() first, because answer() takes the site
 * prefix for granted.
 */
#include "server/web/WebRoot.h"

#include "server/service/ScoreService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace server {

namespace {

// 31536000 seconds is 365 days; sent only for names isContentHashed accepts, since a client
// holding such a copy won't ask again within that time.
constexpr std::string_view immutable = "public, max-age=31536000, immutable";
// A cache may keep the file but must ask before each reuse; the ETag lets that question end in a
// 304 without a body.
constexpr std::string_view revalidate = "no-cache";

// compressible says whether answer() looks for .br and .gz neighbours at all; formats that are
// already compressed skip those stat calls.
struct Type {
    std::string_view extension;
    std::string_view contentType;
    bool compressible;
};

// Order doesn't matter for the result: every extension begins with its dot, so no entry is the
// ending of another (".mjs" does not end with ".js").
constexpr std::array types{
    Type{".html", "text/html; charset=utf-8", true},
    Type{".js", "text/javascript; charset=utf-8", true},
    Type{".mjs", "text/javascript; charset=utf-8", true},
    Type{".wasm", "application/wasm", true},
    Type{".webmanifest", "application/manifest+json", true},
    Type{".json", "application/json", true},
    Type{".css", "text/css; charset=utf-8", true},
    Type{".txt", "text/plain; charset=utf-8", true},
    Type{".svg", "image/svg+xml", true},
    Type{".xml", "application/xml", true},
    Type{".data", "application/octet-stream", true},
    Type{".png", "image/png", false},
    Type{".jpg", "image/jpeg", false},
    Type{".webp", "image/webp", false},
    Type{".ico", "image/vnd.microsoft.icon", false},
    Type{".ttf", "font/ttf", true},
    Type{".otf", "font/otf", true},
    Type{".woff2", "font/woff2", false},
    Type{".mp3", "audio/mpeg", false},
    Type{".ogg", "audio/ogg", false},
    Type{".wav", "audio/wav", true},
    Type{".mp4", "video/mp4", false},
    Type{".webm", "video/webm", false},
    Type{".vtt", "text/vtt; charset=utf-8", true},
};

// The match is case-sensitive; an unknown extension goes out as plain bytes, with no search for
// compressed neighbours.
Type typeOf(std::string_view name) {
    for (const auto& type : types)
        if (name.ends_with(type.extension)) return type;
    return Type{"", "application/octet-stream", false};
}

// quillaby.3fa9c2d1e0.js: a part between dots of at least eight hexadecimal digits names a
// content hash, so the file under that name never changes.
bool isContentHashed(std::string_view name) {
    // Only the last path segment counts, so a folder with a hash-like name doesn't make its files
    // immutable.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::size_t start = 0;
    while (start < name.size()) {
        auto end = name.find('.', start);
        if (end == std::string_view::npos) break;   // the last part is the extension
        const auto part = name.substr(start, end - start);
        // The part before the first dot never counts, so a file whose base name happens to be hex
        // digits isn't taken for hashed. In quillaby.3fa9c2d1e0.js the second part starts at 9 and
        // has ten lowercase hex digits, so it does.
        bool hex = start > 0 && part.size() >= 8;
        for (const char c : part) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (hex) return true;
        start = end + 1;
    }
    return false;
}

// Gives -1 for anything but a hex digit, which decodedPath turns into a refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a request target, percent-decoded; nullopt for a malformed escape or a decoded
// NUL or control byte.
std::optional<std::string> decodedPath(std::string_view target) {
    // The query is cut off before decoding, so an escaped %3F stays part of the file name.
    target = target.substr(0, target.find_first_of("?#"));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            // Both digits must be present: "%41" at the very end passes (0 + 2 < 3), "%4" does
            // not.
            if (i + 2 >= target.size()) return std::nullopt;
            const int high = hexValue(target[i + 1]);
            const int low = hexValue(target[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            // Skips the two digits, so the decoded byte is not looked at again: "%252e" becomes
            // the text "%2e", not a dot.
            i += 2;
        }
        // Checked after decoding, so escaped control bytes are caught too. The cast matters where
        // char is signed: UTF-8 bytes from 0x80 up would be negative and be refused as control
        // bytes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        path.push_back(c);
    }
    return path;
}

// The file's name below the root, or nullopt when a segment is "." or ".." or the path has a
// backslash (which some file systems and proxies take for a slash).
std::optional<std::string> relativeName(const std::string& path) {
    // path must begin with sitePrefix; substr throws std::out_of_range when path is shorter than
    // that.
    std::string_view rest = std::string_view(path).substr(sitePrefix.size());
    if (rest.empty()) return std::string("index.html");
    if (rest.find('\\') != std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    // Less-or-equal, so that the segment after a final slash is examined too. The path is already
    // decoded here, so "%2e%2e" and "%2f" arrive as the dots and slashes they stand for.
    while (start <= rest.size()) {
        const auto end = std::min(rest.find('/', start), rest.size());
        const auto segment = rest.substr(start, end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return std::string(rest);
}

// The first item naming the coding decides. For "gzip;q=0.5, br" and gzip, the value "0.5" holds a
// digit other than 0, so it is accepted; for br, the second item has no parameter and is accepted
// as well. Weights serve only to refuse, not to rank.
bool accepts(std::string_view acceptEncoding, std::string_view coding) {
    std::size_t start = 0;
    while (start < acceptEncoding.size()) {
        auto end = acceptEncoding.find(',', start);
        if (end == std::string_view::npos) end = acceptEncoding.size();
        auto item = acceptEncoding.substr(start, end - start);
        start = end + 1;
        const auto semicolon = item.find(';');
        auto name = item.substr(0, semicolon);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name != coding) continue;
        if (semicolon == std::string_view::npos) return true;
        const auto q = item.find("q=", semicolon);
        if (q == std::string_view::npos) return true;
        const auto value = item.substr(q + 2);
        // q=0, q=0.0, q=0.000 refuse the coding; anything else accepts it.
        return value.find_first_not_of("0. ") != std::string_view::npos;
    }
    return false;
}

// Both ends are inclusive. parseRange returns only ranges with first <= last < size, so last -
// first + 1 is a length of at least 1.
struct Range {
    std::uint64_t first;
    std::uint64_t last;
};
struct Unsatisfiable {};

// One range of "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX". nullopt: send the whole
// file (no range, several, or one that cannot be read, which a server may ignore).
std::optional<Range> parseRange(std::string_view header, std::uint64_t size, bool& unsatisfiable) {
    unsatisfiable = false;
    if (!header.starts_with("bytes=")) return std::nullopt;
    header.remove_prefix(6);
    if (header.find(',') != std::string_view::npos) return std::nullopt;
    const auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // The whole text must be digits: from_chars takes no sign or blank for an unsigned value, and
    // a number too large for 64 bits counts as unreadable.
    const auto readNumber = [](std::string_view text, std::uint64_t& value) {
        if (text.empty()) return false;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    const auto firstText = header.substr(0, dash);
    const auto lastText = header.substr(dash + 1);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (firstText.empty()) {
        std::uint64_t suffix = 0;
        if (!readNumber(lastText, suffix)) return std::nullopt;
        // An empty file has to be caught here, or size - 1 below would wrap around.
        if (suffix == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        // A suffix longer than the file means all of it: min keeps the subtraction from going
        // below zero.
        return Range{size - std::min(suffix, size), size - 1};
    }
    if (!readNumber(firstText, first)) return std::nullopt;
    // An open end becomes the largest number, which the min at the end cuts to the last byte.
    if (lastText.empty()) last = UINT64_MAX;
    else if (!readNumber(lastText, last) || last < first) return std::nullopt;
    // Also true for every first when size is 0, so size - 1 below cannot wrap.
    if (first >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    return Range{first, std::min(last, size - 1)};
}

// Sixteen digits hold any 64-bit value, so to_chars cannot run out of room; it writes no
// terminating NUL, hence the end pointer.
std::string hex(std::uint64_t value) {
    char text[17];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, end);
}

// Whether a name below the root has a segment that begins with a dot (.inputs, .git/...):
// such files belong to whoever made the folder, never to the site.
bool isHidden(std::string_view name) {
    for (std::size_t start = 0; start < name.size();) {
        if (name[start] == '.') return true;
        const auto slash = name.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

// Whether If-None-Match names the entity tag (weakly compared, as the header asks); "*" only as
// the whole value, never inside a tag.
bool matchesAny(std::string_view header, std::string_view etag) {
    const auto first = header.find_first_not_of(" \t");
    const auto last = header.find_last_not_of(" \t");
    if (first != std::string_view::npos && header.substr(first, last - first + 1) == "*") return true;
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(',', start);
        if (end == std::string_view::npos) end = header.size();
        auto tag = header.substr(start, end - start);
        start = end + 1;
        while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
        while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
        // A cache on the way may have weakened the tag; dropping the mark makes W/"x" match "x".
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
    }
    return false;
}

// Leaves fd at -1, which tells the sender to use body.
WebRoot::Answer plainAnswer(int status, std::string line) {
    WebRoot::Answer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = std::move(line) + "\n";
    return answer;
}

} // namespace

// Takes the descriptor and leaves -1 behind, so that exactly one destructor closes it.
WebRoot::Answer::Answer(Answer&& other) noexcept
    : status(other.status), headers(std::move(other.headers)), fd(std::exchange(other.fd, -1)),
      offset(other.offset), length(other.length), body(std::move(other.body)) {}

WebRoot::Answer& WebRoot::Answer::operator=(Answer&& other) noexcept {
    // Without this, a self-move would close the descriptor that the object goes on holding.
    if (this == &other) return *this;
    if (fd >= 0) close(fd);
    status = other.status;
    headers = std::move(other.headers);
    fd = std::exchange(other.fd, -1);
    offset = other.offset;
    length = other.length;
    body = std::move(other.body);
    return *this;
}

WebRoot::Answer::~Answer() {
    if (fd >= 0) close(fd);
}

WebRoot::WebRoot(const std::string& dir) {
    // With a null buffer realpath allocates the result, which has to be released with free.
    // Resolving once here lets answer() compare resolved paths against root by plain prefix.
    char* resolved = realpath(dir.c_str(), nullptr);
    if (!resolved) throw std::runtime_error("--web-root " + dir + " cannot be opened");
    root = resolved;
    std::free(resolved);
    struct stat info{};
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::runtime_error("--web-root " + dir + " is not a folder");
    if (root == "/") root.clear();   // so that root + "/" is the folder's own prefix
}

bool WebRoot::serves(std::string_view path) {
    if (path == sitePrefix.substr(0, sitePrefix.size() - 1)) return true;
    return path.starts_with(sitePrefix) && !isServiceRoute(path.substr(sitePrefix.size()));
}

WebRoot::Answer WebRoot::answer(const Ask& ask) const {
    const auto path = decodedPath(ask.target);
    if (!path) return plainAnswer(400, "the address is not a valid path");
    // Must come before relativeName: this path is one character shorter than the prefix that
    // function skips. The redirect adds the slash, so that relative links in the page resolve
    // below the prefix.
    if (*path == sitePrefix.substr(0, sitePrefix.size() - 1)) {
        Answer moved = plainAnswer(301, "moved to " + std::string(sitePrefix));
        moved.headers.emplace_back("Location", std::string(sitePrefix));
        return moved;
    }
    if (ask.method != "GET" && ask.method != "HEAD") {
        Answer refused = plainAnswer(405, "only GET and HEAD");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    const auto name = relativeName(*path);
    if (!name) return plainAnswer(400, "the address is not a valid path");
    // Compressed neighbours are reached only through Accept-Encoding, under the name of the file
    // they stand for.
    if (name->ends_with(".gz") || name->ends_with(".br")) return plainAnswer(404, "no such file");

    // Resolved in full, symlinks included, before anything is opened: what lies outside the root
    // does not exist for the client.
    const std::string wanted = root + "/" + *name;
    char* resolved = realpath(wanted.c_str(), nullptr);
    if (!resolved) return plainAnswer(404, "no such file");
    const std::string real = resolved;
    std::free(resolved);
    // The slash matters: with root /srv/web, the path /srv/web2/a shares the letters but not
    // "/srv/web/".
    if (!real.starts_with(root + "/")) return plainAnswer(404, "no such file");
    // Both names are tested, because a link with an ordinary name may lead to a hidden file inside
    // the root.
    if (isHidden(*name) || isHidden(std::string_view(real).substr(root.size() + 1))) return plainAnswer(404, "no such file");

    const Type type = typeOf(*name);
    const bool ranged = !ask.range.empty();
    // A range counts in the file's own bytes, so a ranged request gets the file as it is.
    std::string chosen = real;
    std::string_view coding;
    bool hasSibling = false;
    if (type.compressible) {
        // br comes first and wins whenever the client accepts it. The loop still notes a neighbour
        // that isn't chosen, since hasSibling governs the Vary header.
        for (const auto candidate : {std::string_view("br"), std::string_view("gzip")}) {
            const std::string sibling = real + (candidate == "br" ? ".br" : ".gz");
            struct stat info{};
            if (stat(sibling.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            hasSibling = true;
            if (coding.empty() && !ranged && accepts(ask.acceptEncoding, candidate)) {
                chosen = sibling;
                coding = candidate;
            }
        }
        // The sibling must lie in the root as well.
        if (!coding.empty()) {
            char* siblingResolved = realpath(chosen.c_str(), nullptr);
            const bool inside = siblingResolved && std::string_view(siblingResolved).starts_with(root + "/");
            std::free(siblingResolved);
            if (!inside) {
                chosen = real;
                coding = {};
            }
        }
    }

    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat below then
    // turns away whatever isn't a regular file.
    const int fd = open(chosen.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return plainAnswer(404, "no such file");
    Answer answer;
    // From here on answer owns fd, so the early returns below close it through the destructor.
    answer.fd = fd;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return plainAnswer(404, "no such file");   // folders are never listed
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u +
                          static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    // Size and modification time are those of the opened file, and the coding is appended, so the
    // br, gzip and plain forms have different tags: 4096 bytes sent as br begin with "1000- and
    // end with -br".
    std::string etag = "\"" + hex(size) + "-" + hex(modified) + (coding.empty() ? "" : "-" + std::string(coding)) + "\"";

    auto& headers = answer.headers;
    headers.emplace_back("Content-Type", std::string(type.contentType));
    headers.emplace_back("Cache-Control", std::string(isContentHashed(*name) ? immutable : revalidate));
    headers.emplace_back("ETag", etag);
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Needed on the uncompressed answer too, or a shared cache could hand one client's form to a
    // client that asked for another.
    if (hasSibling) headers.emplace_back("Vary", "Accept-Encoding");
    if (!coding.empty()) headers.emplace_back("Content-Encoding", std::string(coding));
    if (coding.empty()) headers.emplace_back("Accept-Ranges", "bytes");

    // Comes before the range, as HTTP orders it: a client whose copy is current gets a 304 even
    // when it asked for a part.
    if (!ask.ifNoneMatch.empty() && matchesAny(ask.ifNoneMatch, etag)) {
        // Releasing first sets fd to -1, so the destructor doesn't close the same number a second
        // time.
        close(answer.releaseFd());
        answer.status = 304;
        std::erase_if(headers, [](const auto& header) { return header.first == "Content-Type"; });
        return answer;
    }
    answer.length = size;
    // If-Range must equal the tag exactly; a date or a weak tag never does, and the whole file
    // follows with status 200, so a client doesn't join parts of two different versions.
    const bool rangeApplies = ranged && (ask.ifRange.empty() || ask.ifRange == etag);
    if (!rangeApplies) return answer;
    bool unsatisfiable = false;
    const auto range = parseRange(ask.range, size, unsatisfiable);
    if (unsatisfiable) {
        Answer refused = plainAnswer(416, "the range lies outside the file");
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    if (!range) return answer;
    answer.status = 206;
    answer.offset = range->first;
    // Both ends count: 800 to 999 is 200 bytes, announced as "bytes 800-999/1000".
    answer.length = range->last - range->first + 1;
    headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                                              "/" + std::to_string(size));
    return answer;
}

} // namespace server
