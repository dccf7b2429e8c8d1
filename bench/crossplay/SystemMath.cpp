// The play's math functions handed to the C library, as the play computed them before it had its
// own: for bench_crossplay_system only (sinf and cosf, inline in the header, are used by the
// project's Box2D alone; Debian's calls the C library's).
#include "scene/PlayMath.h"

#include <cmath>

namespace scene::math {

double sin(double x) { return std::sin(x); }
double cos(double x) { return std::cos(x); }
double asin(double x) { return std::asin(x); }
double hypot(double x, double y) { return std::hypot(x, y); }

} // namespace scene::math
