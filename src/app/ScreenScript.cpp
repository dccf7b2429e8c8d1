#include "app/ScreenScript.h"

#include "ui/Component.h"
#include "ui/Screen.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace app {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and double-quoted texts ("a \"b\"" keeps its inner quotes).
std::optional<std::vector<Token>> tokenize(std::string_view line, std::string& error) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        if (c == '#') break;
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++at;
            bool closed = false;
            while (at < line.size()) {
                if (line[at] == '\\' && at + 1 < line.size()) {
                    token.text += line[at + 1];
                    at += 2;
                } else if (line[at] == '"') {
                    ++at;
                    closed = true;
                    break;
                } else {
                    token.text += line[at++];
                }
            }
            if (!closed) {
                error = "a text without its closing quote";
                return std::nullopt;
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') token.text += line[at++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<ScreenDriver::StoreValue> storeValue(const Token& token) {
    ScreenDriver::StoreValue value;
    if (token.quoted) {
        value.kind = ScreenDriver::StoreValue::Kind::Text;
        value.text = token.text;
    } else if (token.text == "absent") {
        value.kind = ScreenDriver::StoreValue::Kind::Absent;
    } else if (token.text == "true" || token.text == "false") {
        value.kind = ScreenDriver::StoreValue::Kind::Boolean;
        value.boolean = token.text == "true";
    } else if (auto parsed = number(token.text)) {
        value.kind = ScreenDriver::StoreValue::Kind::Number;
        value.number = *parsed;
    } else {
        return std::nullopt;
    }
    return value;
}

std::string join(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined.empty() ? "none" : joined;
}

} // namespace

int ScreenScript::runFile(const std::string& path, ScreenDriver& driver, std::ostream& out, std::ostream& err) {
    std::ifstream file(path);
    if (!file) {
        err << "quillaby: --script: cannot read " << path << "\n";
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    const auto slash = path.find_last_of('/');
    ScreenScript script(driver, slash == std::string::npos ? std::string() : path.substr(0, slash));
    return script.run(text.str(), out, err);
}

std::string ScreenScript::pathOf(const std::string& name) const {
    if (name.empty() || name.front() == '/' || baseDir.empty()) return name;
    return baseDir + "/" + name;
}

int ScreenScript::run(std::string_view text, std::ostream& out, std::ostream& err) {
    int number = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        ++number;
        if (const int status = runLine(number, text.substr(at, end - at), out, err)) return status;
        at = end + 1;
    }
    return 0;
}

int ScreenScript::runLine(int line, std::string_view source, std::ostream& out, std::ostream& err) {
    std::string problem;
    const auto parsed = tokenize(source, problem);
    auto usage = [&](const std::string& why) {
        err << "line " << line << ": " << why << ": " << source << "\n";
        return 2;
    };
    if (!parsed) return usage(problem);
    const std::vector<Token>& t = *parsed;
    if (t.empty()) return 0;
    auto failed = [&](const std::string& expected, const std::string& found) {
        err << "line " << line << ": expected " << expected << ", found " << found << "\n";
        return 1;
    };
    const std::string& command = t[0].text;
    const std::size_t n = t.size();

    if (command == "wait" && n == 2) {
        const auto ms = number(t[1].text);
        if (!ms || *ms < 0) return usage("wait takes milliseconds");
        driver.wait(*ms);
        return 0;
    }
    if ((command == "tap" || command == "press") && n == 2) {
        const bool done = command == "tap" ? driver.tap(t[1].text) : driver.press(t[1].text);
        return done ? 0 : failed(t[1].text + " on the screen", driver.error());
    }
    if (command == "release" && n == 1) {
        driver.release();
        return 0;
    }
    if (command == "pointer" && n == 4) {
        const auto x = number(t[2].text), y = number(t[3].text);
        using Phase = platform::PointerEvent::Phase;
        const std::string& phase = t[1].text;
        if (!x || !y || (phase != "down" && phase != "move" && phase != "up")) return usage("pointer down|move|up X Y");
        driver.pointer(phase == "down" ? Phase::Down : phase == "move" ? Phase::Move : Phase::Up, float(*x), float(*y));
        return 0;
    }
    if (command == "back" && n == 1) {
        driver.back();
        return 0;
    }
    if (command == "focus" && n == 2 && (t[1].text == "lost" || t[1].text == "gained")) {
        driver.focus(t[1].text == "gained");
        return 0;
    }
    if (command == "invoke" && n == 2) {
        driver.invoke(t[1].text);
        return 0;
    }
    if (command == "store" && n == 3) {
        const auto value = storeValue(t[2]);
        if (!value) return usage("store KEY true|false|NUMBER|\"TEXT\"|absent");
        driver.store(t[1].text, *value);
        return 0;
    }
    if (command == "play" && n == 2) {
        std::string why;
        const auto replay = play::Replay::load(pathOf(t[1].text), why);
        if (!replay) return usage(why);
        return driver.play(*replay) ? 0 : failed("a play that ends", driver.error());
    }
    if (command == "screenshot" && n == 2) {
        return driver.screenshot(t[1].text) ? 0 : failed("a screenshot", driver.error());
    }
    if (command == "names" && n == 1) {
        ui::Screen* screen = driver.screen();
        std::string names;
        if (screen)
            for (const auto& name : screen->names()) names += (names.empty() ? "" : " ") + name;
        out << driver.viewName() << ": " << names << "\n";
        return 0;
    }
    if (command != "expect" || n < 2) return usage("not a command");

    const std::string& what = t[1].text;
    if (what == "screen" && n == 3) {
        const std::string found = driver.viewName();
        return found == t[2].text ? 0 : failed("screen " + t[2].text, found.empty() ? "no screen" : found);
    }
    if (what == "state" && n == 3) {
        const std::string found = driver.state();
        return found == t[2].text ? 0 : failed("state " + t[2].text, "state " + found);
    }
    if (what == "text" && n == 4) {
        ui::Component* element = driver.find(t[2].text);
        if (!element) return failed("text of " + t[2].text, driver.error());
        const std::string found = element->describeText();
        return found == t[3].text ? 0 : failed("\"" + t[3].text + "\"", "\"" + found + "\"");
    }
    if ((what == "visible" || what == "hidden" || what == "enabled" || what == "disabled" || what == "checked" ||
         what == "unchecked") && n == 3) {
        ui::Component* element = driver.find(t[2].text);
        if (!element) {
            if (what == "hidden") return 0;   // an element that is not there is not seen either
            return failed(t[2].text + " " + what, driver.error());
        }
        bool found = false;
        if (what == "visible" || what == "hidden") found = driver.screen()->isShown(*element) == (what == "visible");
        else if (what == "enabled" || what == "disabled") found = element->isEnabled() == (what == "enabled");
        else found = element->describeChecked().value_or(false) == (what == "checked");
        return found ? 0 : failed(t[2].text + " " + what, "not " + what);
    }
    if (what == "store" && n == 4) {
        const auto value = storeValue(t[3]);
        if (!value) return usage("expect store KEY true|false|NUMBER|\"TEXT\"|absent");
        const std::string found = driver.readStore(t[2].text);
        std::string expected;
        switch (value->kind) {
        case ScreenDriver::StoreValue::Kind::Absent: expected = "absent"; break;
        case ScreenDriver::StoreValue::Kind::Boolean: expected = value->boolean ? "true" : "false"; break;
        case ScreenDriver::StoreValue::Kind::Text: expected = "\"" + value->text + "\""; break;
        case ScreenDriver::StoreValue::Kind::Number: {
            const auto stored = number(found);
            if (stored && std::abs(*stored - value->number) < 1e-9) return 0;
            return failed(t[2].text + " = " + t[3].text, found);
        }
        }
        return found == expected ? 0 : failed(t[2].text + " = " + expected, found);
    }
    if (what == "sound" && n >= 3) {
        std::vector<std::string> expected;
        for (std::size_t i = 2; i < n; ++i) expected.push_back(t[i].text);
        if (expected == std::vector<std::string>{"none"}) expected.clear();
        const auto found = driver.takeSounds();
        return found == expected ? 0 : failed("sounds " + join(expected), "sounds " + join(found));
    }
    if (what == "opened" && n >= 3) {
        std::vector<std::string> expected;
        for (std::size_t i = 2; i < n; ++i) expected.push_back(t[i].text);
        if (expected == std::vector<std::string>{"none"}) expected.clear();
        const auto found = driver.takeOpened();
        // A trailing * matches any rest of the address.
        bool same = found.size() == expected.size();
        for (std::size_t i = 0; same && i < found.size(); ++i) {
            const std::string& want = expected[i];
            same = !want.empty() && want.back() == '*' ? found[i].rfind(want.substr(0, want.size() - 1), 0) == 0
                                                         : found[i] == want;
        }
        return same ? 0 : failed("opened " + join(expected), "opened " + join(found));
    }
    if (what == "music" && n == 3) {
        const std::string found = driver.music();
        return found == t[2].text ? 0 : failed("music " + t[2].text, "music " + found);
    }
    return usage("not a check");
}

} // namespace app
