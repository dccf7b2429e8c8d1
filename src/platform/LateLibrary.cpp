#include "platform/LateLibrary.h"

#include <SDL.h>

namespace platform {

LateLibrary::LateLibrary(const char* file) : handle(SDL_LoadObject(file)) {}

void* LateLibrary::lookUp(const char* name) const { return handle ? SDL_LoadFunction(handle, name) : nullptr; }

} // namespace platform
