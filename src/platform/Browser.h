// Browser: opens an address in the system browser or another application. The recording
// version keeps the addresses for tests.
#pragma once
#include <string>
#include <vector>

namespace platform {

class Browser {
public:
    virtual ~Browser() = default;
    virtual bool open(const std::string& address) = 0;
};

class SystemBrowser final : public Browser {
public:
    bool open(const std::string& address) override;
};

class RecordingBrowser final : public Browser {
public:
    bool open(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

} // namespace platform
