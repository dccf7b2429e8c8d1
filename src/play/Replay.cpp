#include "play/Replay.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace play {

namespace {

const char* phaseName(platform::PointerEvent::Phase phase) {
    switch (phase) {
    case platform::PointerEvent::Phase::Down: return "down";
    case platform::PointerEvent::Phase::Move: return "move";
    case platform::PointerEvent::Phase::Up: return "up";
    }
    return "move";
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

} // namespace

std::string Replay::toText() const {
    std::ostringstream out;
    out << "quillaby-replay " << formatVersion << " level " << level << " nut " << nutType << " seed " << seed
        << " stage " << stageWidth << 'x' << stageHeight << " dpi " << dpi << '\n';
    for (const Event& event : events) {
        out << event.update << ' ' << phaseName(event.pointer.phase) << ' ' << number(event.pointer.x) << ' '
            << number(event.pointer.y) << '\n';
    }
    return out.str();
}

std::optional<Replay> Replay::parse(std::string_view text, std::string& error) {
    std::istringstream in{std::string(text)};
    std::string header;
    if (!std::getline(in, header)) {
        error = "empty replay";
        return std::nullopt;
    }
    Replay replay;
    {
        std::istringstream fields(header);
        std::string magic, levelKey, nutKey, seedKey, stageKey, stage, dpiKey;
        int version = 0;
        long long seed = -1;
        char extra;
        fields >> magic >> version >> levelKey >> replay.level >> nutKey >> replay.nutType >> seedKey >> seed >>
            stageKey >> stage >> dpiKey >> replay.dpi;
        int w = 0, h = 0;
        bool stageOk = std::sscanf(stage.c_str(), "%dx%d", &w, &h) == 2;
        if (!fields || (fields >> extra) || magic != "quillaby-replay" || levelKey != "level" || nutKey != "nut" ||
            seedKey != "seed" || stageKey != "stage" || dpiKey != "dpi" || !stageOk) {
            error = "not a replay: bad header line";
            return std::nullopt;
        }
        if (version != formatVersion) {
            error = "replay format " + std::to_string(version) + " is not supported";
            return std::nullopt;
        }
        if (replay.level < 1 || replay.level > 3 || replay.nutType < 1 || replay.nutType > 3 || seed < 0 ||
            seed > 0xFFFFFFFFLL || w < 160 || h < 160 || w > 8192 || h > 8192 ||
            (replay.dpi != 160 && replay.dpi != 240 && replay.dpi != 320)) {
            error = "replay header out of range";
            return std::nullopt;
        }
        replay.seed = static_cast<std::uint32_t>(seed);
        replay.stageWidth = w;
        replay.stageHeight = h;
    }
    std::string line;
    int lineNumber = 1;
    std::int64_t lastUpdate = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty()) continue;
        std::istringstream fields(line);
        long long update = 0;
        std::string phase;
        double x = 0, y = 0;
        char extra;
        fields >> update >> phase >> x >> y;
        bool known = phase == "down" || phase == "move" || phase == "up";
        if (!fields || (fields >> extra) || !known || update < lastUpdate || update < 1 || !std::isfinite(x) ||
            !std::isfinite(y) || std::abs(x) > 1e6 || std::abs(y) > 1e6) {
            error = "bad replay event on line " + std::to_string(lineNumber);
            return std::nullopt;
        }
        using Phase = platform::PointerEvent::Phase;
        Phase kind = phase == "down" ? Phase::Down : phase == "up" ? Phase::Up : Phase::Move;
        replay.events.push_back({update, {kind, static_cast<float>(x), static_cast<float>(y)}});
        lastUpdate = update;
    }
    return replay;
}

std::optional<Replay> Replay::load(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), error);
}

bool Replay::save(const std::string& path) const {
    std::ofstream file(path, std::ios::trunc);
    file << toText();
    return static_cast<bool>(file.flush());
}

} // namespace play
