// ScreenScript: the --script command language. One command a line, "#" starts a comment:
//   input    wait MS | await VIEW [STATE] (until it is current and answers input, at most 30 s) |
//            tap NAME | press NAME | release | pointer down|move|up X Y | back | focus lost|gained
//   set-up   store KEY VALUE|absent | play FILE
//   checks   expect screen VIEW | expect state NAME | expect text NAME "TEXT" |
//            expect visible|hidden|enabled|disabled|checked|unchecked NAME |
//            expect store KEY VALUE|absent | expect sound NAME...|none | expect music menu|game|none
//   output   screenshot FILE | names
// VALUE is true, false, a number or a text in double quotes. A failed expect prints its line,
// what was expected and what was found, and ends the run with status 1; a line that is not a
// command ends it with status 2; a finished script gives 0.
#pragma once
#include "app/ScreenDriver.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace app {

class ScreenScript {
public:
    // A relative replay FILE is taken from baseDir (the script's folder); a relative screenshot
    // FILE from the working folder.
    ScreenScript(ScreenDriver& driver, std::string baseDir = {}) : driver(driver), baseDir(std::move(baseDir)) {}

    int run(std::string_view text, std::ostream& out, std::ostream& err);
    static int runFile(const std::string& path, ScreenDriver& driver, std::ostream& out, std::ostream& err);

private:
    // 0 to go on, else the exit status.
    int runLine(int number, std::string_view line, std::ostream& out, std::ostream& err);
    std::string pathOf(const std::string& name) const;

    ScreenDriver& driver;
    std::string baseDir;
};

} // namespace app
