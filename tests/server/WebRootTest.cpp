// quillaby-scores --web-root as a real process: the web build's files beside the API on one
// origin, their types, encodings, caching, ranges, and the paths it must refuse.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace {

using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;

// The path the web root answers under. Its last slash matters: the tests append file names
// straight to it, and the form without the slash is answered with a redirect.
constexpr const char* site = "/lab/brackenfold/quillaby/";
// Written to secret.txt beside the web folder, not in it; the refusal test searches every body for
// this text, so a leak shows even if the status looks right.
const std::string secret = "the secret outside the root";

// Opens in binary mode so that zero bytes and line ends reach the disk unchanged. The stream is a
// temporary that closes at the end of its statement, so the file is complete before the caller's
// next step.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Byte i is the letter at i % 26, so a slice taken from a wrong offset differs from the expected
// one unless it is off by a multiple of 26. Byte 50000, for example, is 'c', since 50000 = 26 *
// 1923 + 2.
std::string film() {
    std::string bytes(100'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// A small build: the page, hashed code with its precompressed siblings, the film, a folder, a
// symlink inside the root and one out of it, and files named as the API's routes.
struct WebSite {
    // The order of these members matters. They are initialised from top to bottom, and both root
    // and the arguments of service are made from dir; they are destroyed in reverse, so the
    // service goes before its folder does.
    TempDir dir;
    std::filesystem::path root = std::filesystem::path(dir.path()) / "web";
    ServiceProcess service;

    // Fills the folder and then returns the command line. It is static because it runs while the
    // WebSite is still being built, and as it is evaluated before the ServiceProcess constructor
    // runs, every file is in place when the service starts.
    static std::vector<std::string> args(const TempDir& at) {
        const auto web = std::filesystem::path(at.path()) / "web";
        write(web / "index.html", "<!doctype html><title>page</title>");
        write(web / "sw.js", "self.addEventListener('fetch', () => {});");
        write(web / "manifest.webmanifest", "{}");
        write(web / "quillaby.0123abcd45.js", "identity code");
        // The siblings hold plain words, not compressed data, and each differs from the others, so
        // the body alone tells which file was sent.
        write(web / "quillaby.0123abcd45.js.gz", "gzip code");
        write(web / "quillaby.0123abcd45.js.br", "brotli code");
        // The length is given because the literal begins with a zero byte; without it the string
        // would end there and be empty.
        write(web / "quillaby.0123abcd45.wasm", std::string("\0asm", 4));
        write(web / "film.mp4", film());
        write(web / "assets" / "pack-240.data", "package");
        write(web / ".inputs", "what the build was made from");
        write(web / "assets" / ".cache" / "note", "what the build was made from");
        // An ordinary name whose target is a dotfile inside the root: it must be refused for what
        // it leads to, although neither its own name nor its place gives a reason.
        std::filesystem::create_symlink(web / ".inputs", web / "inputs.txt");
        write(web / "zindleGet.php", "a file that must not answer for the API");
        write(web / "external.php", "a file that must not answer for the API");
        write(std::filesystem::path(at.path()) / "secret.txt", secret);
        std::filesystem::create_symlink(std::filesystem::path(at.path()) / "secret.txt", web / "out");
        std::filesystem::create_symlink(std::filesystem::path(at.path()), web / "up");
        // The counterpart of the links above: its target is an ordinary file inside the root, so
        // it must be served like the page itself.
        std::filesystem::create_symlink(web / "index.html", web / "alias.html");
        return {"--db", "sqlite:" + at.file("scores.sqlite"), "--trust-uids", "--web-root", web.string()};
    }
    WebSite() : service(args(dir)) {}
};

struct RawAnswer {
    // Stays -1 when the connection fails or the answer does not begin as HTTP/1.1, and so equals
    // no status a test expects.
    int status = -1;
    std::string head;
    std::string body;
};

// One request with the target exactly as given (clients normalise dot segments away).
RawAnswer rawGet(int port, const std::string& target, const std::string& headers = "") {
    RawAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return answer;
    }
    // Asking for the connection to be closed lets the loop below read until the end of the stream
    // instead of counting bytes. Extra headers must each bring their own line end, as they are
    // pasted in before the last header.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buffer[4096];
    // Stops at the end of the stream (0) and on an error (-1) alike. Appending by count keeps zero
    // bytes, which the wasm body needs.
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    // The first blank line parts head from body. If there is none, split is npos: the whole text
    // becomes the head and the body stays empty.
    const auto split = text.find("\r\n\r\n");
    answer.head = text.substr(0, split);
    answer.body = split == std::string::npos ? "" : text.substr(split + 4);
    // The prefix is nine characters long, so the number is read from the status code on and ends
    // at the space after it: "HTTP/1.1 404 Not Found" gives 404.
    if (text.starts_with("HTTP/1.1 ")) answer.status = std::atoi(text.c_str() + 9);
    return answer;
}

// A header's value in a raw answer's head; empty when absent.
std::string headerOf(const std::string& head, const std::string& name) {
    // The line break before the name ties the match to the start of a line, so a name that merely
    // ends in this one is not taken. The status line comes first, so even the first header has a
    // break before it. The match is case-sensitive.
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    // The last header has no line break after it, because the head was cut before the blank line.
    // The search then gives npos, and the oversized length is clamped by substr to the rest of the
    // text.
    return head.substr(start, head.find("\r\n", start) - start);
}

TEST(WebRoot, ServesTheBuildWithItsTypesEncodingsAndCaching) {
    WebSite web;
    auto client = web.service.client();
    struct Case {
        // Appended to the site address; the empty name asks for the folder itself, which answers
        // with index.html.
        std::string name;
        std::string acceptEncoding;
        std::string body;
        std::string type;
        std::string encoding;
        std::string cache;
    };
    // A year in seconds (365 * 86400). Only names carrying a hash may be kept this long unasked,
    // since their content belongs to that name; the others must be revalidated.
    const std::string hashed = "public, max-age=31536000, immutable";
    // Brotli wins over gzip when both are accepted, whatever their order, and a weight of zero
    // rules an encoding out: "br;q=0, gzip;q=0.5" gives the gzip file. A file without siblings
    // goes out plain even when encodings are offered, as index.html does.
    const std::vector<Case> cases{
        {"", "", "<!doctype html><title>page</title>", "text/html; charset=utf-8", "", "no-cache"},
        {"index.html", "gzip, br", "<!doctype html><title>page</title>", "text/html; charset=utf-8", "", "no-cache"},
        {"sw.js", "", "self.addEventListener('fetch', () => {});", "text/javascript; charset=utf-8", "", "no-cache"},
        {"manifest.webmanifest", "", "{}", "application/manifest+json", "", "no-cache"},
        {"quillaby.0123abcd45.js", "", "identity code", "text/javascript; charset=utf-8", "", hashed},
        {"quillaby.0123abcd45.js", "gzip", "gzip code", "text/javascript; charset=utf-8", "gzip", hashed},
        {"quillaby.0123abcd45.js", "gzip, deflate, br", "brotli code", "text/javascript; charset=utf-8", "br", hashed},
        {"quillaby.0123abcd45.js", "br;q=0, gzip;q=0.5", "gzip code", "text/javascript; charset=utf-8", "gzip", hashed},
        {"quillaby.0123abcd45.js", "identity, gzip;q=0", "identity code", "text/javascript; charset=utf-8", "", hashed},
        {"quillaby.0123abcd45.wasm", "", std::string("\0asm", 4), "application/wasm", "", hashed},
        {"assets/pack-240.data", "", "package", "application/octet-stream", "", "no-cache"},
        {"alias.html", "", "<!doctype html><title>page</title>", "text/html; charset=utf-8", "", "no-cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " with Accept-Encoding: " + c.acceptEncoding);
        // Raw, so that no client decodes the (fake) compressed bodies.
        const auto got = rawGet(web.service.port(), site + c.name,
                                c.acceptEncoding.empty() ? "" : "Accept-Encoding: " + c.acceptEncoding + "\r\n");
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(headerOf(got.head, "Content-Type"), c.type);
        EXPECT_EQ(headerOf(got.head, "Content-Encoding"), c.encoding);
        EXPECT_EQ(headerOf(got.head, "Cache-Control"), c.cache);
        EXPECT_FALSE(headerOf(got.head, "ETag").empty());
        // Vary is expected even when the plain code is sent, since a shared cache must know that
        // another client could get different bytes from the same address.
        const bool compressedToo = c.name.starts_with("quillaby.0123abcd45.js");
        EXPECT_EQ(headerOf(got.head, "Vary"), compressedToo ? "Accept-Encoding" : "");
    }

    // Revalidation: the same tag gives 304 without a body; each encoding has a tag of its own.
    const auto page = client.Get(site);
    ASSERT_TRUE(page);
    const auto tag = page->get_header_value("ETag");
    const auto again = client.Get(site, {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    // A star is the wildcard only as the whole value, never inside a tag or beside others.
    EXPECT_EQ(statusOf(client.Get(site, {{"If-None-Match", " * "}})), 304);
    for (const char* other : {"\"other\"", "\"abc*\"", "W/\"*\"", "\"other\", *"})
        EXPECT_EQ(statusOf(client.Get(site, {{"If-None-Match", other}})), 200) << other;
    const auto plainCode = rawGet(web.service.port(), std::string(site) + "quillaby.0123abcd45.js");
    const auto gzipCode = rawGet(web.service.port(), std::string(site) + "quillaby.0123abcd45.js", "Accept-Encoding: gzip\r\n");
    // With one tag for both, a 304 could confirm a cached copy in the wrong encoding.
    EXPECT_NE(headerOf(plainCode.head, "ETag"), headerOf(gzipCode.head, "ETag"));

    // HEAD: the headers of the GET, no body.
    const auto head = client.Head(std::string(site) + "film.mp4");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "100000");
    EXPECT_EQ(head->get_header_value("Content-Type"), "video/mp4");
    EXPECT_TRUE(head->body.empty());

    // The page without its last slash moves to the site address.
    const auto bare = client.Get("/lab/brackenfold/quillaby");
    ASSERT_TRUE(bare);
    // The client must not follow the redirect itself, or the status seen here would be that of the
    // page.
    EXPECT_EQ(bare->status, 301);
    EXPECT_EQ(bare->get_header_value("Location"), site);
}

TEST(WebRoot, AnswersByteRangesOfTheFilm) {
    WebSite web;
    auto client = web.service.client();
    const std::string whole = film();
    const std::string address = std::string(site) + "film.mp4";
    // Taken from a HEAD and used below as If-Range on a GET, so the case that expects 206 also
    // shows that both methods give the same tag.
    const auto tag = client.Head(address)->get_header_value("ETag");
    struct Case {
        // An empty ifRange sends no such header; an empty contentRange means that the answer must
        // carry none.
        std::string range;
        std::string ifRange;
        int status;
        std::string contentRange;
        std::string body;
    };
    // Both ends of a range count, so 0-1 is two bytes. "-5" means the last five, from 100000 - 5 =
    // 99995. An end past the file is cut to 99999, but a start at 100000 is already one past the
    // last byte and gives 416 with the size alone.
    const std::vector<Case> cases{
        {"bytes=0-1", "", 206, "bytes 0-1/100000", whole.substr(0, 2)},
        {"bytes=99990-", "", 206, "bytes 99990-99999/100000", whole.substr(99990)},
        {"bytes=-5", "", 206, "bytes 99995-99999/100000", whole.substr(99995)},
        {"bytes=50000-2000000", "", 206, "bytes 50000-99999/100000", whole.substr(50000)},
        {"bytes=10-19", tag, 206, "bytes 10-19/100000", whole.substr(10, 10)},
        {"bytes=10-19", "\"stale\"", 200, "", whole},                  // changed since: the whole file
        {"bytes=0-1,5-6", "", 200, "", whole},                         // several ranges: the whole file
        {"bytes=9-3", "", 200, "", whole},                             // unreadable: ignored
        {"bytes=100000-", "", 416, "bytes */100000", "the range lies outside the file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range + " If-Range: " + c.ifRange);
        // Encodings are offered as a browser might, yet offsets and total must still be those of
        // the plain film.
        httplib::Headers headers{{"Range", c.range}, {"Accept-Encoding", "gzip, br"}};
        if (!c.ifRange.empty()) headers.emplace("If-Range", c.ifRange);
        const auto got = client.Get(address, headers);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, c.status);
        EXPECT_EQ(got->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(got->body.size(), c.body.size());
        // Compared as a truth value so that a failure does not print two bodies of up to 100000
        // bytes; the sizes above give the readable message.
        EXPECT_TRUE(got->body == c.body);
    }
}

TEST(WebRoot, RefusesEveryPathOutsideTheRootAndListsNoFolder) {
    WebSite web;
    struct Case {
        std::string target;
        int status;
    };
    const std::string s = site;
    // A target expects 400 when it has a broken percent escape, or when its decoded form holds a
    // dot segment, a backslash or a control character. A well-formed one that names nothing the
    // site serves expects 404. Escaping changes neither: "%2einputs" is answered like ".inputs".
    const std::vector<Case> cases{
        {s + "../../../secret.txt", 400},
        {s + "assets/../../../../secret.txt", 400},
        {s + "%2e%2e/%2e%2e/%2e%2e/secret.txt", 400},
        {s + "%2E%2E%2F%2E%2E%2F%2E%2E%2Fsecret.txt", 400},
        {s + "..%2f..%2f..%2fsecret.txt", 400},
        {s + ".%2e/.%2e/.%2e/secret.txt", 400},
        {s + "./index.html", 400},
        {s + "..\\..\\..\\secret.txt", 400},
        {s + "index.html%00.png", 400},
        {s + "%00", 400},
        {s + "index%0a.html", 400},
        {s + "%zz", 400},
        {s + "index.html%", 400},
        {s + "out", 404},                          // a symlink to a file outside
        {s + "up/secret.txt", 404},                // through a symlinked folder outside
        {s + "assets", 404},                       // a folder: no listing
        {s + "assets/", 404},
        {s + "missing.js", 404},
        {s + "quillaby.0123abcd45.js.gz", 404},    // the siblings answer only as an encoding
        {s + ".inputs", 404},                      // dotfiles are the folder's, not the site's
        {s + "assets/.cache/note", 404},
        {s + "%2einputs", 404},
        {s + "inputs.txt", 404},                   // a link to one
        {"/secret.txt", 404},                      // outside the site address nothing is served
        {"/web/index.html", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto got = rawGet(web.service.port(), c.target);
        EXPECT_EQ(got.status, c.status);
        // The status alone would not show a leak in an error body. These look in turn for the
        // outside file, the page sent as a fallback, a folder listing and the dotfiles' text.
        EXPECT_EQ(got.body.find(secret), std::string::npos);
        EXPECT_EQ(got.body.find("<title>page"), std::string::npos);
        EXPECT_EQ(got.body.find("assets"), std::string::npos);
        EXPECT_EQ(got.body.find("made from"), std::string::npos);
    }
    // The service still stands and serves.
    EXPECT_EQ(rawGet(web.service.port(), s + "%69ndex.html").status, 200);
}

TEST(WebRoot, NeverShadowsTheScoreApi) {
    WebSite web;
    auto client = web.service.client();
    // The web root holds files named as API routes, so an answer containing their text would mean
    // that the files were looked up before the routes.
    const auto scores = client.Post(getPath, queryBody(1, 1, {"7"}), formType);
    ASSERT_TRUE(scores);
    EXPECT_EQ(scores->status, 200);
    EXPECT_EQ(scores->body.find("must not answer"), std::string::npos);
    const auto shared = client.Get(std::string(site) + "external.php");
    ASSERT_TRUE(shared);
    // The planted external.php does not contain this word, so finding it shows that the service's
    // own page answered.
    EXPECT_NE(shared->body.find("Brackenfold"), std::string::npos);
    // The route keeps its own rule on methods; a 200 here would mean that the planted file had
    // answered the GET.
    EXPECT_EQ(statusOf(client.Get(std::string(site) + "zindleGet.php")), 405);
    EXPECT_EQ(statusOf(client.Get("/healthz")), 200);
    // The files take only GET and HEAD.
    const auto posted = client.Post(std::string(site) + "index.html", "x", formType);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD");
}

TEST(WebRoot, RefusesARootThatIsNoFolder) {
    TempDir dir;
    write(dir.file("file"), "x");
    for (const auto& root : {dir.file("missing"), dir.file("file")}) {
        const std::string command = std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores --listen 127.0.0.1:0 --db sqlite:" +
                                    dir.file("s.sqlite") + " --web-root " + root + " 2>/dev/null";
        // std::system returns a wait status, from which the exit code must be extracted. It also
        // waits for the command to end, so the test relies on the service giving up at start-up,
        // both for a missing path and for a plain file.
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2) << root;
    }
}

// A file cut shorter while it is being sent ends the connection instead of leaving the client
// waiting for bytes that will never come (until the idle time-out, 30 s).
TEST(WebRoot, EndsTheConnectionWhenAFileShrinksWhileSent) {
    WebSite web;
    const auto big = web.root / "big.data";
    // Far more than the client's small receive buffer can take in, so most of the file is still
    // unsent when it is cut.
    write(big, std::string(32 * 1024 * 1024, 'b'));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;   // the client takes its time, so that the service is still sending
    // Set before connecting, because the receive window offered to the service is settled from the
    // connection's start.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(web.service.port()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // Unlike rawGet, this does not ask for the connection to be closed. HTTP/1.1 would keep it
    // open after a full answer, so a close seen below is the service's own decision.
    const std::string request = std::string("GET ") + site + "big.data HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    // Having the first bytes proves that the answer has begun, with the file's old size behind it;
    // cutting the file earlier would only test a small file.
    ASSERT_GT(recv(fd, buffer, sizeof buffer, 0), 0);
    std::filesystem::resize_file(big, 1024);
    std::size_t received = 0;
    bool closed = false;
    // Well below the idle time-out of 30 s, so that time-out cannot pass for the close expected
    // here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Waiting in steps of 200 ms brings the loop back to its deadline even when nothing
        // arrives; a plain recv could block far beyond it.
        if (poll(&ready, 1, 200) != 1) continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        // An orderly end (0) and a reset (-1) both count as closed, since either frees the client
        // from waiting.
        if (got <= 0) closed = true;
        else received += static_cast<std::size_t>(got);
    }
    close(fd);
    EXPECT_TRUE(closed) << "still open 10 s after the file shrank, " << received << " bytes later";
    EXPECT_LT(received, 32u * 1024 * 1024);
    // A new connection is still served, so only the one transfer was given up and not the whole
    // process.
    EXPECT_EQ(statusOf(web.service.client().Get(std::string(site) + "index.html")), 200);
}

} // namespace
