/*
 * Opens a library through SDL and resolves its functions by name, with `opened` and `failed`
 * deciding whether a later load() tries again.
 */
#include "platform/LateLibrary.h"

#include "platform/Contract.h"
#include "platform/Log.h"

#include <SDL.h>

#include <string>

namespace platform {

bool LateLibrary::load(const std::function<void(LateLibrary& late)>& findAll) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (opened || failed) return opened;
    handle = SDL_LoadObject(file);
    if (!handle) {
        logWarning(std::string("opening ") + file + ": " + SDL_GetError());
        failed = true;
        return false;
    }
    // Set before the search because lookUp() clears it at the first missing name, which also keeps
    // further missing names from being logged.
    opened = true;
    findAll(*this);
    // A library without all its functions stays loaded: nothing of it is called.
    if (!opened) failed = true;
    return opened;
}

void* LateLibrary::lookUp(const char* name) {
    void* function = handle ? SDL_LoadFunction(handle, name) : nullptr;
    if (!function && opened) {
        logWarning(std::string("opening ") + file + ": no function " + name);
        opened = false;
    }
    return function;
}

void LateLibrary::unload() {
    QUILLABY_EXPECT_MAIN_THREAD();
#ifndef QUILLABY_SANITIZE_ADDRESS
    // After a failed load this returns early and `failed` stays set.
    if (!opened) return;
    SDL_UnloadObject(handle);
    handle = nullptr;
    opened = false;
#endif
}

} // namespace platform
