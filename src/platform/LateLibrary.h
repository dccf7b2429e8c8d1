// LateLibrary: a shared library opened when it is first needed rather than by the dynamic loader
// at process start, and its functions looked up by name. Audio (SDL_mixer), Http (libcurl) and
// Video (libmpv) load theirs this way, as each pulls in libraries that take longer to load than
// the launch picture takes to show. Loading and unloading are the main thread's (checked); a
// table once loaded may be read from any thread.
//
// A user lists its functions in an X-macro and makes a table of them: QUILLABY_LATE_TABLE gives
// one pointer per function, named as the function, `ready`, load() (open the library and find
// them all, once) and unload() (close it; load() opens it again). A build that links the library
// itself makes the table with QUILLABY_LINKED_TABLE instead, which takes the functions' own
// addresses and never unloads.
#pragma once

#include <functional>

#define QUILLABY_LATE_POINTER(name) decltype(&::name) name = nullptr;
#define QUILLABY_LATE_LINK(name) name = &::name;
#define QUILLABY_LATE_FIND(name) late.find(name, #name);
#define QUILLABY_LATE_TABLE(FUNCTIONS, file)                                                        \
    FUNCTIONS(QUILLABY_LATE_POINTER)                                                                \
    bool ready = false;                                                                             \
    ::platform::LateLibrary library{file};                                                          \
    bool load() {                                                                                   \
        if (ready) return true; /* read only, once loaded: other threads may ask too */             \
        return ready = library.load([this](::platform::LateLibrary& late) { FUNCTIONS(QUILLABY_LATE_FIND) }); \
    }                                                                                               \
    void unload() {                                                                                 \
        library.unload();                                                                           \
        ready = library.ready();                                                                    \
    }
#define QUILLABY_LINKED_TABLE(FUNCTIONS)                                                            \
    FUNCTIONS(QUILLABY_LATE_POINTER)                                                                \
    bool ready = false;                                                                             \
    bool load() {                                                                                   \
        if (ready) return true;                                                                     \
        FUNCTIONS(QUILLABY_LATE_LINK)                                                               \
        return ready = true;                                                                        \
    }                                                                                               \
    void unload() {}

namespace platform {

class LateLibrary {
public:
    // file: the library's file name, as the dynamic loader looks it up ("libcurl.so.4").
    explicit LateLibrary(const char* file) : file(file) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;
    ~LateLibrary() = default;   // the library stays loaded for the rest of the run

    // Opens the library and has findAll look up its functions (with find), unless it is open
    // already: true while it is open with every function found. A failure (no such library, a
    // function missing) is logged with the loader's message and remembered, so that later calls
    // fail at once without trying again.
    bool load(const std::function<void(LateLibrary& late)>& findAll);
    // Sets function to the library's function of that name; one that is missing fails the load.
    template <typename Function>
    void find(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(lookUp(name));
    }
    // Closes the library, so that the next load() opens it afresh; every function found before
    // is invalid from here on. Under AddressSanitizer the library stays open, so that what it
    // leaked is still named by its module.
    void unload();
    bool ready() const { return opened; }

private:
    void* lookUp(const char* name);

    const char* file;
    void* handle = nullptr;
    bool opened = false;
    bool failed = false;
};

} // namespace platform
