/*
 * Hands an address to SDL and reports the outcome as a bool, logging SDL's error on failure.
 */
#include "platform/Browser.h"

#include "platform/Log.h"

#include <SDL.h>

namespace platform {

bool SystemBrowser::open(const std::string& address) {
    if (SDL_OpenURL(address.c_str()) != 0) {
        logWarning(std::string("opening an address in the browser: ") + SDL_GetError());
        return false;
    }
    return true;
}

} // namespace platform
