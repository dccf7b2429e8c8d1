// Pictures made for tests: encoded by SDL_image, so tests above the platform need no SDL of their own.
#pragma once
#include <string>

namespace testsupport {

// A real JPEG of side x side pixels, its frame header then rewritten to claim claimedSide.
std::string makeJpeg(int side, int claimedSide);

} // namespace testsupport
