// The stages and densities the game's platforms produce, and the only ones a replay may name: a
// stage of 160 to 8192 pixels a side (the window's smallest size, and the largest stage a window or
// page is given: a bigger screen draws a stage of that size scaled up; the web page clamps its own
// alike) at one of the three density classes.
#pragma once

namespace platform {

inline constexpr int smallestStageSide = 160;
inline constexpr int largestStageSide = 8192;
constexpr bool isStageSide(int pixels) { return pixels >= smallestStageSide && pixels <= largestStageSide; }
constexpr bool isDensityClass(int dpi) { return dpi == 160 || dpi == 240 || dpi == 320; }

} // namespace platform
