// Browser: opens an address in the system browser or another application. The recording
// version keeps the addresses for tests.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class Browser {
public:
    virtual ~Browser() = default;
    virtual bool open(const std::string& address) = 0;
    // The can-open-address extension: whether an application on the device would open the
    // address. Like the native extension it stands for, it may raise an error.
    virtual bool canOpen(const std::string& /*address*/) { return false; }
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
    // Addresses that begin with one of `openable` can be opened; `failCanOpen` makes the
    // extension raise an error instead.
    bool canOpen(const std::string& address) override {
        if (failCanOpen) throw std::runtime_error("the extension failed");
        for (const auto& start : openable)
            if (address.rfind(start, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> opened;
    std::vector<std::string> openable;
    bool failCanOpen = false;
};

} // namespace platform
