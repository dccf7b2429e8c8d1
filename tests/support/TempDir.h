// TempDir: a fresh folder for a test, a benchmark or a tool, removed with everything in it.
#pragma once
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder (TMPDIR), removed with everything in it, even
// where a test took its permissions away. A folder that cannot be made throws std::runtime_error.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

} // namespace testsupport
