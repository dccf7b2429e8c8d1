// LocalStore: the persistent key-value store "diskCache", one SQLite file in the data folder.
// Values are typed; a value read as another type is absent, and writing no value (clear) deletes
// the key, so a cleared key and a never-written key read alike. A file that is not a readable
// store is moved aside and a fresh one used; a folder that cannot be written leaves an in-memory
// store for this run. Nothing here throws. Every call is the main thread's (checked).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Record = std::map<std::string, std::string>;
using Records = std::vector<Record>;

struct TimePoint {
    std::int64_t epochMs = 0;
    bool operator==(const TimePoint&) const = default;
};

class LocalStore {
public:
    // dataDir: the folder for diskCache.sqlite; it is created when missing.
    explicit LocalStore(std::string dataDir);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // One use of the store: open, read or write, flush, close (on destruction).
    class Session {
    public:
        ~Session();
        Session(Session&&) noexcept;
        Session(const Session&) = delete;

        std::optional<bool> readBool(const std::string& key);
        std::optional<double> readReal(const std::string& key);
        std::optional<std::string> readText(const std::string& key);
        std::optional<TimePoint> readTime(const std::string& key);
        std::optional<Records> readRecords(const std::string& key);
        bool has(const std::string& key);     // present with any type

        void write(const std::string& key, bool value);
        void write(const std::string& key, double value);
        void write(const std::string& key, const std::string& value);
        void write(const std::string& key, const char* value) { write(key, std::string(value)); }
        void write(const std::string& key, TimePoint value);
        void write(const std::string& key, const Records& value);
        void clear(const std::string& key);
        // Commits every write of this session durably; false when the store could not be written.
        bool flush();

    private:
        friend class LocalStore;
        explicit Session(LocalStore& store);
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    Session open();
    const std::string& path() const { return file; }
    bool inMemory() const;                   // the folder was unusable; nothing survives this run

private:
    friend class Session;
    void* connect();                         // sqlite3*, or nullptr
    void release(void* db);

    std::string dataDir;
    std::string file;
    void* memoryDb = nullptr;                // fallback store, kept open for the run
};

} // namespace platform
