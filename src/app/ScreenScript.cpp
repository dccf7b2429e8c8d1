/*
 * Runs a text script against a ScreenDriver, one command a line, and turns the outcome into an
 * exit status. Each line is split into tokens, matched by name and word count against one table,
 * and handed to that row's function, which works the driver and compares what it reads back. The
 * functions capture nothing; the driver, the words, the output stream and the two ways to fail
 * reach them in a Line built for that one call. A status other than 0 stops the script at once, so
 * later lines can rely on the earlier ones having passed.
 */
#include "app/ScreenScript.h"

#include "platform/DecimalText.h"
#include "platform/WholeFile.h"
#include "ui/Component.h"
#include "ui/Screen.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

namespace app {

namespace {

struct Token {
    std::string text;
    // Read only by storeValue, where it tells the text "true" from the boolean true; everywhere
    // else a quoted word and a bare one count the same.
    bool quoted = false;
};

// Splits a line into words and double-quoted texts ("a \"b\"" keeps its inner quotes).
std::optional<std::vector<Token>> tokenize(std::string_view line, std::string& error) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        // A carriage return counts as a blank, so scripts with CRLF line ends split the same way.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        // Reached only where a token would start, so a # inside a word or a quoted text is kept:
        // a#b is one word.
        if (c == '#') break;
        Token token;
        // Quotes open a text only at the start of a token; in ab"c the quote is an ordinary
        // character of the word.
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
        // An empty pair of quotes arrives here too and becomes a word with empty text, which lets
        // a script expect an empty text.
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Gives nothing for text that is not a decimal number, and also for infinities and NaN, so callers
// can compare and calculate without checking again.
std::optional<double> number(const std::string& text) {
    const auto value = platform::readDecimal(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// The quoted case comes first so that "absent", "true" or "12" in quotes stay texts; bare, they
// are no value, a boolean and a number. Any other bare word gives nothing, which the callers
// report as wrong usage.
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

// Words for a failure message, with a space between them. An empty list reads "none", the same
// word a script writes to expect nothing.
std::string join(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined.empty() ? "none" : joined;
}

// One line being run: its words after the command's name, and the two ways it can fail.
struct Line {
    // The references point into the runLine call that built this object, so a Line must not be
    // kept after its command returns.
    ScreenDriver& driver;
    const std::vector<Token>& words;
    std::ostream& out;
    std::function<std::string(const std::string&)> pathOf;
    // usage and failed print their message and return the status, so a command can end with
    // "return line.usage(...)".
    std::function<int(const std::string&)> usage;                           // status 2
    std::function<int(const std::string&, const std::string&)> failed;      // expected, found: status 1
    // No bounds check here: runLine has compared the number of words with the command's row first,
    // and commands that take a varying number check the size themselves before reading past the
    // first word.
    const std::string& word(std::size_t i) const { return words[i].text; }
};

// An element's flag as "expect visible|hidden|enabled|disabled|checked|unchecked NAME" checks it.
int expectFlag(Line& line, const std::string& what) {
    ScreenDriver& driver = line.driver;
    ui::Component* element = driver.find(line.word(0));
    if (!element) {
        if (what == "hidden") return 0;   // an element that is not there is not seen either
        return line.failed(line.word(0) + " " + what, driver.error());
    }
    bool found = false;
    // The flag is compared with the wanted value, so one line serves both words of a pair. For
    // "hidden" the right side is false, and an element that is not shown gives false == false,
    // which passes.
    if (what == "visible" || what == "hidden") found = driver.screen()->isShown(*element) == (what == "visible");
    else if (what == "enabled" || what == "disabled") found = element->isEnabled() == (what == "enabled");
    else found = element->describeChecked().value_or(false) == (what == "checked");
    return found ? 0 : line.failed(line.word(0) + " " + what, "not " + what);
}

// One row of the command table. The function is a plain pointer, so its lambda cannot capture;
// anything new a command needs has to be added to Line.
struct Command {
    std::string_view name;        // "tap", or "expect screen" for a check
    // With -1 a line without words is refused, and an upper limit, if there is one, is the
    // command's own to check.
    int words;                    // words after the name; -1 for one or more
    int (*run)(Line& line);       // 0 to go on, else the exit status
};

// Searched from the top by exact name. A new command needs only a row here, unless its name has
// two words: runLine joins two words only after "expect".
const Command commands[] = {
    {"wait", 1, [](Line& line) {
         const auto ms = number(line.word(0));
         // A wrong argument ends with status 2, as a mistake in the script; status 1 is kept for a
         // game that did not do what was expected.
         if (!ms || *ms < 0) return line.usage("wait takes milliseconds");
         line.driver.wait(*ms);
         return 0;
     }},
    {"await", -1, [](Line& line) {
         // At most 30 s: a screen that never comes fails the run instead of holding it.
         if (line.words.size() > 2) return line.usage("await VIEW [STATE]");
         // Left empty when the script names no state, which makes awaitScreen accept the screen in
         // whatever state it is.
         const std::string state = line.words.size() == 2 ? line.word(1) : std::string();
         if (line.driver.awaitScreen(line.word(0), state, 30000)) return 0;
         // Read after the wait has run out, so the message names the screen that stood there at
         // the end.
         const std::string found = line.driver.viewName();
         const std::string wanted = line.word(0) + (state.empty() ? "" : " in state " + state);
         return line.failed("screen " + wanted + " within 30 s",
                            found.empty() ? "no screen" : found + " in state " + line.driver.state());
     }},
    {"tap", 1, [](Line& line) {
         return line.driver.tap(line.word(0)) ? 0 : line.failed(line.word(0) + " on the screen", line.driver.error());
     }},
    {"press", 1, [](Line& line) {
         return line.driver.press(line.word(0)) ? 0 : line.failed(line.word(0) + " on the screen", line.driver.error());
     }},
    {"release", 0, [](Line& line) {
         line.driver.release();
         return 0;
     }},
    {"pointer", 3, [](Line& line) {
         const auto x = number(line.word(1)), y = number(line.word(2));
         using Phase = platform::PointerEvent::Phase;
         const std::string& phase = line.word(0);
         // The phase is checked here because the choice below treats every word other than "down"
         // and "move" as "up".
         if (!x || !y || (phase != "down" && phase != "move" && phase != "up")) return line.usage("pointer down|move|up X Y");
         line.driver.pointer(phase == "down" ? Phase::Down : phase == "move" ? Phase::Move : Phase::Up, float(*x),
                             float(*y));
         return 0;
     }},
    {"back", 0, [](Line& line) {
         line.driver.back();
         return 0;
     }},
    {"focus", 1, [](Line& line) {
         if (line.word(0) != "lost" && line.word(0) != "gained") return line.usage("not a command");
         line.driver.focus(line.word(0) == "gained");
         return 0;
     }},
    {"invoke", 1, [](Line& line) {
         line.driver.invoke(line.word(0));
         return 0;
     }},
    {"store", 2, [](Line& line) {
         const auto value = storeValue(line.words[1]);
         if (!value) return line.usage("store KEY true|false|NUMBER|\"TEXT\"|absent");
         line.driver.store(line.word(0), *value);
         return 0;
     }},
    {"play", 1, [](Line& line) {
         std::string why;
         // A replay that cannot be loaded is a mistake in the script and gives status 2, with the
         // loader's reason; a play that does not end gives status 1.
         const auto replay = play::Replay::load(line.pathOf(line.word(0)), why);
         if (!replay) return line.usage(why);
         return line.driver.play(*replay) ? 0 : line.failed("a play that ends", line.driver.error());
     }},
    {"screenshot", 1, [](Line& line) {
         return line.driver.screenshot(line.word(0)) ? 0 : line.failed("a screenshot", line.driver.error());
     }},
    {"names", 0, [](Line& line) {
         ui::Screen* screen = line.driver.screen();
         std::string names;
         if (screen)
             for (const auto& name : screen->names()) names += (names.empty() ? "" : " ") + name;
         // Without a screen the line is still printed, with no names after the colon, and the
         // script goes on.
         line.out << line.driver.viewName() << ": " << names << "\n";
         return 0;
     }},
    // One line of JSON: the screen, its state, the stage and each target's hit area in stage
    // pixels with the share of it whose presses land on that target (probed on a 12 x 12 grid).
    {"hits", 0, [](Line& line) {
         ui::Screen* screen = line.driver.screen();
         if (!screen) return line.failed("a screen", "no screen");
         // Laid out first, so the areas and probes below are taken from the screen's present
         // arrangement.
         screen->layout();
         const auto& display = screen->context().display;
         // Areas and probes are in layout units; this factor is applied only to the printed
         // numbers, to give stage pixels.
         const float s = float(screen->context().scale());
         line.out << "hits {\"screen\":\"" << line.driver.viewName() << "\",\"state\":\"" << screen->getState()
                  << "\",\"stage\":[" << display.stageWidth << "," << display.stageHeight << "],\"targets\":[";
         const char* comma = "";
         for (ui::Component* target : screen->targets()) {
             const ui::RectF area = screen->hitArea(*target);
             constexpr int grid = 12;
             int owned = 0;
             for (int i = 0; i < grid; ++i)
                 for (int j = 0; j < grid; ++j) {
                     // Probes sit in the middle of their cells, never on the area's edge, where a
                     // neighbour could claim them. For x = 10 and w = 48 the first is at 10 + 48 *
                     // 0.5 / 12 = 12 and the last at 10 + 48 * 11.5 / 12 = 56.
                     const ui::PointF probe{area.x + area.w * (float(i) + 0.5f) / grid, area.y + area.h * (float(j) + 0.5f) / grid};
                     // A press may land on a part inside the target, so the parents are climbed
                     // until the target is met; running out of parents means the press belongs to
                     // something else.
                     const ui::Component* lands = screen->pressTarget(probe);
                     while (lands && lands != target) lands = lands->getParent();
                     if (lands) ++owned;
                 }
             // The share is owned / 144: 1 when every probe lands on the target, 0.25 when 36 of
             // them do because something covers the rest.
             line.out << comma << "{\"name\":\"" << target->getName() << "\",\"area\":[" << area.x * s << ","
                      << area.y * s << "," << area.w * s << "," << area.h * s << "],\"owned\":"
                      << double(owned) / (grid * grid) << "}";
             comma = ",";
         }
         line.out << "]}\n";
         return 0;
     }},
    {"expect screen", 1, [](Line& line) {
         const std::string found = line.driver.viewName();
         return found == line.word(0) ? 0 : line.failed("screen " + line.word(0), found.empty() ? "no screen" : found);
     }},
    {"expect state", 1, [](Line& line) {
         const std::string found = line.driver.state();
         return found == line.word(0) ? 0 : line.failed("state " + line.word(0), "state " + found);
     }},
    {"expect text", 2, [](Line& line) {
         ui::Component* element = line.driver.find(line.word(0));
         if (!element) return line.failed("text of " + line.word(0), line.driver.error());
         const std::string found = element->describeText();
         return found == line.word(1) ? 0 : line.failed("\"" + line.word(1) + "\"", "\"" + found + "\"");
     }},
    {"expect visible", 1, [](Line& line) { return expectFlag(line, "visible"); }},
    {"expect hidden", 1, [](Line& line) { return expectFlag(line, "hidden"); }},
    {"expect enabled", 1, [](Line& line) { return expectFlag(line, "enabled"); }},
    {"expect disabled", 1, [](Line& line) { return expectFlag(line, "disabled"); }},
    {"expect checked", 1, [](Line& line) { return expectFlag(line, "checked"); }},
    {"expect unchecked", 1, [](Line& line) { return expectFlag(line, "unchecked"); }},
    {"expect store", 2, [](Line& line) {
         const auto value = storeValue(line.words[1]);
         if (!value) return line.usage("expect store KEY true|false|NUMBER|\"TEXT\"|absent");
         const std::string found = line.driver.readStore(line.word(0));
         std::string expected;
         switch (value->kind) {
         case ScreenDriver::StoreValue::Kind::Absent: expected = "absent"; break;
         case ScreenDriver::StoreValue::Kind::Boolean: expected = value->boolean ? "true" : "false"; break;
         // The quotes are put back because readStore returns texts in quotes; this keeps a stored
         // text "true" from passing as the boolean true.
         case ScreenDriver::StoreValue::Kind::Text: expected = "\"" + value->text + "\""; break;
         // Compared by value and not by spelling, so 1.50 in the script matches a stored 1.5, and
         // a difference below 1e-9 is let through. Both outcomes return here, since expected stays
         // empty for numbers and must not reach the comparison after the switch.
         case ScreenDriver::StoreValue::Kind::Number: {
             const auto stored = number(found);
             if (stored && std::abs(*stored - value->number) < 1e-9) return 0;
             return line.failed(line.word(0) + " = " + line.word(1), found);
         }
         }
         return found == expected ? 0 : line.failed(line.word(0) + " = " + expected, found);
     }},
    {"expect sound", -1, [](Line& line) {
         std::vector<std::string> expected;
         for (const Token& token : line.words) expected.push_back(token.text);
         // Only a lone "none" means an empty list; next to other words it is taken as a name like
         // them.
         if (expected == std::vector<std::string>{"none"}) expected.clear();
         // Taking the sounds uses them up, so each check covers what started since the one before
         // it. The lists must agree in order and in repeats: a sound heard twice has to be written
         // twice.
         const auto found = line.driver.takeSounds();
         return found == expected ? 0 : line.failed("sounds " + join(expected), "sounds " + join(found));
     }},
    {"expect music", 1, [](Line& line) {
         const std::string found = line.driver.music();
         return found == line.word(0) ? 0 : line.failed("music " + line.word(0), "music " + found);
     }},
    {"expect opened", -1, [](Line& line) {
         std::vector<std::string> expected;
         for (const Token& token : line.words) expected.push_back(token.text);
         if (expected == std::vector<std::string>{"none"}) expected.clear();
         const auto found = line.driver.takeOpened();
         // A trailing "*" matches any rest of the address.
         bool matches = found.size() == expected.size();
         // The sizes are compared first, which keeps expected[i] in range, and the loop stops at
         // the first pair that differs.
         for (std::size_t i = 0; matches && i < found.size(); ++i) {
             const std::string& want = expected[i];
             // rfind with position 0 tests only the start of the address: "abc*" matches "abc" and
             // "abcdef" but not "xabc", and a lone "*" matches any address.
             matches = !want.empty() && want.back() == '*' ? found[i].rfind(want.substr(0, want.size() - 1), 0) == 0
                                                           : found[i] == want;
         }
         return matches ? 0 : line.failed("opened " + join(expected), "opened " + join(found));
     }},
    {"expect video", 1, [](Line& line) {
         const std::string& want = line.word(0);
         // A misspelt word is reported as wrong usage here; otherwise it would look like a film in
         // the wrong state.
         if (want != "playing" && want != "paused" && want != "none") return line.usage("expect video playing|paused|none");
         const std::string found = line.driver.video();
         return found == want ? 0 : line.failed("video " + want, "video " + found);
     }},
};

} // namespace

// Reads the whole script before any command runs. A file that cannot be read gives status 2, as a
// bad line does.
int ScreenScript::runFile(const std::string& path, ScreenDriver& driver, std::ostream& out, std::ostream& err) {
    const auto text = platform::readWholeFile(path);
    if (!text) {
        err << "quillaby: --script: cannot read " << path << "\n";
        return 2;
    }
    const auto slash = path.find_last_of('/');
    // For "runs/a.txt" the base folder is "runs"; a path without a slash leaves it empty, and
    // replay names are then used as written.
    ScreenScript script(driver, slash == std::string::npos ? std::string() : path.substr(0, slash));
    return script.run(*text, out, err);
}

// With the base folder "runs", "one.txt" becomes "runs/one.txt", while a name that starts with a
// slash is left alone.
std::string ScreenScript::pathOf(const std::string& name) const {
    if (name.empty() || name.front() == '/' || baseDir.empty()) return name;
    return baseDir + "/" + name;
}

int ScreenScript::run(std::string_view text, std::ostream& out, std::ostream& err) {
    int number = 0;
    std::size_t at = 0;
    // The bound includes text.size(), so a last line without a newline is run, and a text that
    // ends in a newline yields one more, empty line, which does nothing. Each pass moves past the
    // newline it found, so the loop ends.
    while (at <= text.size()) {
        // find gives npos when no newline is left, and min turns that into the end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        ++number;
        if (const int status = runLine(number, text.substr(at, end - at), out, err)) return status;
        at = end + 1;
    }
    return 0;
}

// Handles one line: split it, find its row, check the word count, run it. Blank lines and lines
// with only a comment give 0. Messages carry the line number, counted from 1.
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
    // A check is named by its first two words ("expect screen"), anything else by its first.
    const bool check = t[0].text == "expect";
    // A bare "expect" has no second word to build the name from, so it has to be refused before
    // t[1] is read.
    if (check && t.size() < 2) return usage("not a command");
    const std::size_t nameWords = check ? 2 : 1;
    const std::string name = check ? "expect " + t[1].text : t[0].text;
    const std::vector<Token> words(t.begin() + std::ptrdiff_t(nameWords), t.end());
    for (const Command& command : commands) {
        if (command.name != name) continue;
        const bool fits = command.words < 0 ? !words.empty() : words.size() == std::size_t(command.words);
        // A known name with the wrong number of words leaves the loop and ends in the same message
        // as an unknown name.
        if (!fits) break;
        // usage and failed hold references to this call's locals, which stay alive because the
        // command runs to its end before runLine returns.
        Line run{driver, words, out, [this](const std::string& file) { return pathOf(file); }, usage, failed};
        return command.run(run);
    }
    return usage(check ? "not a check" : "not a command");
}

} // namespace app
