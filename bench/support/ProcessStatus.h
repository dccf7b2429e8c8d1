// A field of this process's /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1 when it has none.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace benchsupport {

inline long statusKb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    return -1;
}

inline long residentKb() { return statusKb("VmRSS:"); }

} // namespace benchsupport
