/*
 * Converts a recorded play to text and back. Reading narrows from file to line to field to number,
 * and the header goes first because its version decides which lines may follow. The first bad
 * field ends the reading with a reason in the caller's error string, and the half-filled replay is
 * dropped. A parsed replay holds copies of what it needs, so the text may go away afterwards.
 */
#include "play/Replay.h"

#include "platform/Stage.h"
#include "platform/WholeFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <type_traits>

namespace play {

namespace {

constexpr std::int64_t maxUpdate = 1'000'000'000;   // about a year of play at 30 updates a second
constexpr double maxCoordinate = 1e6;               // stage pixels

const char* phaseName(platform::PointerEvent::Phase phase) {
    switch (phase) {
    case platform::PointerEvent::Phase::Down: return "down";
    case platform::PointerEvent::Phase::Move: return "move";
    case platform::PointerEvent::Phase::Up: return "up";
    }
    // Reached only by a value outside the three cases; the word keeps the line readable by parse.
    return "move";
}

// As "%.9g" would write it in the C locale, whatever locale the process runs in: enough digits
// for the float to read back to the same value.
std::string number(float value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(9) << static_cast<double>(value);
    return out.str();
}

// The fields of one line, split at runs of spaces and tabs; a trailing carriage return is
// dropped, so a file that went through a Windows editor still reads.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The fields are views into the caller's line and live no longer than its text.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // The last field has no blank after it, so the search gives npos and the line's size
        // stands in: "41 down" yields 0 to 2 and 3 to 7.
        const std::size_t stop = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, stop - start));
        at = stop;
    }
    return fields;
}

// A whole field that is a number, nothing before or after it (no sign, no spaces).
template <typename T>
bool read(std::string_view field, T& value) {
    // The stream reader would take a leading plus that from_chars refuses. A minus passes for
    // signed types, so callers check ranges; a coordinate may be negative.
    if (field.empty() || field.front() == '+') return false;
#if !defined(__cpp_lib_to_chars)
    // A C++ library without floating-point from_chars (Emscripten 3.1's libc++): the stream reader
    // in the classic locale, which reads the same digits whatever the user's locale, held to what
    // from_chars takes (decimal digits, point, exponent) and to the whole field.
    if constexpr (std::is_floating_point_v<T>) {
        if (field.find_first_not_of("0123456789.-eE") != std::string_view::npos) return false;
        std::istringstream in{std::string(field)};
        in.imbue(std::locale::classic());
        in >> value;
        // The failure test comes first, because peeking at a stream already at its end sets the
        // fail bit.
        return !in.fail() && in.peek() == std::char_traits<char>::eof();
    } else
#endif
    {
        // "41x" stores 41 but leaves the x, so the result is false with value changed: use value
        // only after true.
        const auto [rest, status] = std::from_chars(field.data(), field.data() + field.size(), value);
        return status == std::errc{} && rest == field.data() + field.size();
    }
}

// "0" passes, so a replay saved without a play version reads back with "0", not with an empty one.
bool isPlayVersion(std::string_view text) {
    if (text.empty() || text.size() > Replay::maxPlayVersionLength) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool readHeader(std::string_view line, Replay& replay, int& version, std::string& error) {
    const auto fields = fieldsOf(line);
    if (fields.size() < 2 || fields[0] != "quillaby-replay" || !read(fields[1], version)) {
        error = "not a replay: bad header line";
        return false;
    }
    if (version != 1 && version != 2) {
        error = "replay format " + std::string(fields[1]) + " is not supported";
        return false;
    }
    // The name and version make two fields, and five pairs from level to dpi bring them to 12; the
    // play pair makes 14.
    const std::size_t expected = version == 1 ? 12 : 14;
    // Wider than the 32-bit seed, so that -1 or 4294967296 is read whole and refused by the range
    // test below instead of wrapping.
    long long seed = -1;
    std::string_view stage;
    bool good = fields.size() == expected && fields[2] == "level" && read(fields[3], replay.level) &&
                fields[4] == "nut" && read(fields[5], replay.nutType) && fields[6] == "seed" && read(fields[7], seed) &&
                fields[8] == "stage" && fields[10] == "dpi" && read(fields[11], replay.dpi);
    if (good) stage = fields[9];
    // After a failed test above, stage is empty and good stops the reads. "960x640" splits at 3;
    // in "960x640x2" the second part is "640x2", which read refuses.
    const std::size_t cross = stage.find('x');
    int w = 0, h = 0;
    good = good && cross != std::string_view::npos && read(stage.substr(0, cross), w) &&
           read(stage.substr(cross + 1), h);
    if (good && version == 2) {
        good = fields[12] == "play" && isPlayVersion(fields[13]);
        if (good) replay.playVersion = fields[13];
    }
    if (!good) {
        error = "not a replay: bad header line";
        return false;
    }
    if (replay.level < 1 || replay.level > 3 || replay.nutType < 1 || replay.nutType > 3 || seed < 0 ||
        seed > 0xFFFFFFFFLL) {
        error = "replay header out of range";
        return false;
    }
    // Only what a platform of the game produces: another stage or density would be another play.
    if (!platform::isStageSide(w) || !platform::isStageSide(h)) {
        error = "its stage " + std::to_string(w) + "x" + std::to_string(h) + " is not one the game plays on (" +
                std::to_string(platform::smallestStageSide) + " to " + std::to_string(platform::largestStageSide) +
                " pixels a side)";
        return false;
    }
    if (!platform::isDensityClass(replay.dpi)) {
        error = "its density " + std::to_string(replay.dpi) + " dpi is not one the game draws at (160, 240 or 320)";
        return false;
    }
    replay.seed = static_cast<std::uint32_t>(seed);
    replay.stageWidth = w;
    replay.stageHeight = h;
    return true;
}

} // namespace

std::string Replay::toText() const {
    std::ostringstream out;
    // A global locale with digit grouping would otherwise put separators into the seed and the
    // update numbers.
    out.imbue(std::locale::classic());
    out << "quillaby-replay " << formatVersion << " level " << level << " nut " << nutType << " seed " << seed
        << " stage " << stageWidth << 'x' << stageHeight << " dpi " << dpi << " play "
        << (playVersion.empty() ? "0" : playVersion) << '\n';
    // Events are written in the order held, without sorting; parse refuses the text if their
    // updates go backwards.
    for (const Event& event : events) {
        out << event.update << ' ' << phaseName(event.pointer.phase) << ' ' << number(event.pointer.x) << ' '
            << number(event.pointer.y) << '\n';
    }
    if (end) out << *end << " end\n";
    return out.str();
}

std::optional<Replay> Replay::parse(std::string_view text, std::string& error) {
    Replay replay;
    int version = 0;
    std::size_t lineStart = 0;
    // A last line without a newline runs to the end of the text. The start then lies past the end,
    // so the next call returns false; a closing newline adds no empty line.
    auto nextLine = [&](std::string_view& line) {
        if (lineStart >= text.size()) return false;
        const std::size_t stop = std::min(text.find('\n', lineStart), text.size());
        line = text.substr(lineStart, stop - lineStart);
        lineStart = stop + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line)) {
        error = "empty replay";
        return std::nullopt;
    }
    if (!readHeader(line, replay, version, error)) return std::nullopt;

    int lineNumber = 1;
    // Equal updates are allowed, so several events can share one update and keep their order in
    // the file.
    std::int64_t lastUpdate = 1;
    auto refuse = [&](const char* what) {
        error = std::string(what) + " on line " + std::to_string(lineNumber);
        return std::nullopt;
    };
    while (nextLine(line)) {
        ++lineNumber;
        const auto fields = fieldsOf(line);
        // Blank lines are skipped even after the end line, but they count in the reported line
        // number.
        if (fields.empty()) continue;
        if (replay.end) return refuse("replay goes on after its end");
        std::int64_t update = 0;
        if (!read(fields[0], update) || update < 1 || update > maxUpdate) return refuse("bad replay event");
        // This comes before the end line is recognised, so an end earlier than the last event is
        // refused too.
        if (update < lastUpdate) return refuse("replay event out of order");
        // In format 1 an end line falls through to the four-field test and is refused there.
        if (version == 2 && fields.size() == 2 && fields[1] == "end") {
            replay.end = update;
            continue;
        }
        using Phase = platform::PointerEvent::Phase;
        double x = 0, y = 0;
        // from_chars accepts the words inf and nan, and a NaN would pass both size comparisons,
        // hence the finite test. The bounds are checked before the values narrow to float.
        if (fields.size() != 4 || !read(fields[2], x) || !read(fields[3], y) || !std::isfinite(x) ||
            !std::isfinite(y) || std::abs(x) > maxCoordinate || std::abs(y) > maxCoordinate)
            return refuse("bad replay event");
        Phase kind;
        if (fields[1] == "down") kind = Phase::Down;
        else if (fields[1] == "move") kind = Phase::Move;
        else if (fields[1] == "up") kind = Phase::Up;
        else return refuse("bad replay event");
        replay.events.push_back({update, {kind, static_cast<float>(x), static_cast<float>(y)}});
        lastUpdate = update;
    }
    // Text that stops without an end line is accepted in either format with end unset; a caller
    // that needs a complete recording must look at end.
    return replay;
}

std::optional<Replay> Replay::load(const std::string& path, std::string& error) {
    const auto text = platform::readWholeFile(path);
    if (!text) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    return parse(*text, error);
}

bool Replay::save(const std::string& path) const {
    std::ofstream file(path, std::ios::trunc);
    file << toText();
    // Flushing before the test brings out errors of buffered writes; a file that could not be
    // opened also gives false.
    return static_cast<bool>(file.flush());
}

} // namespace play
