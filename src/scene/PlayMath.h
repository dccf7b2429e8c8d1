// The play's own elementary functions: one implementation of each non-exact function that the
// play, the scene and Box2D reach, so that a play gives the same floats on every processor and C
// library (glibc on x86-64 and arm64, musl under WebAssembly). Each is plain IEEE 754 arithmetic in
// double with a fixed order of operations, built with the play's floating-point rules (no fused
// multiply-add, no fast-math, no excess precision), so one input gives one output everywhere.
//
// Accuracy: within 1 ulp of the true value (tests/PlayMathTest.cpp checks against long double)
// over the ranges the play uses: angles |x| <= 2^20 radians for sin and cos. Outside them the
// results stay deterministic but lose accuracy. NaN gives NaN, infinities follow libm.
//
// Box2D's build reaches sinf and cosf through scene/box2d/b2_user_settings.h.
#pragma once

namespace scene::math {

float sinf(float x);
float cosf(float x);

double sin(double x);
double cos(double x);
double asin(double x);                   // NaN outside [-1, 1]
double hypot(double x, double y);        // sqrt(x*x + y*y) without overflow or underflow on the way

} // namespace scene::math
