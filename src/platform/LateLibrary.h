// LateLibrary: a shared library opened when it is first needed rather than by the dynamic loader
// at process start, and its functions looked up by name. Audio (SDL_mixer) and Http (libcurl) load
// theirs this way, as each pulls in libraries that take longer to load than the launch picture
// takes to show. A library once opened stays loaded for the rest of the run.
//
// A user lists its functions in an X-macro and keeps one pointer per function, named as the
// function (QUILLABY_LATE_POINTER); a build that links the library itself takes the functions'
// own addresses (QUILLABY_LATE_LINK), any other build finds them in the library opened late
// (QUILLABY_LATE_FIND, with a LateLibrary named `library` in scope).
#pragma once

#define QUILLABY_LATE_POINTER(name) decltype(&::name) name = nullptr;
#define QUILLABY_LATE_LINK(name) name = &::name;
#define QUILLABY_LATE_FIND(name) library.find(name, #name);

namespace platform {

class LateLibrary {
public:
    // file: the library's file name, as the dynamic loader looks it up ("libcurl.so.4").
    explicit LateLibrary(const char* file);

    // Sets function to the library's function of that name: nullptr when there is none.
    template <typename Function>
    void find(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(lookUp(name));
        if (!function) missing = true;
    }
    // Opened, and every function asked for was found.
    bool complete() const { return handle != nullptr && !missing; }

private:
    void* lookUp(const char* name) const;

    void* handle;
    bool missing = false;
};

} // namespace platform
