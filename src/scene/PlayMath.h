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

// Box2D turns every body's angle into a rotation each step, so these two are inline: a call site
// that asks for both (b2Rot::Set) shares one reduction.
inline float sinf(float x);
inline float cosf(float x);

double sin(double x);
double cos(double x);
double asin(double x);                   // NaN outside [-1, 1]
double hypot(double x, double y);        // sqrt(x*x + y*y) without overflow or underflow on the way

namespace detail {

// x = n pi/2 + r, |r| <= pi/4 (a hair more where n rounds), for |x| <= 2^20: pi/2 in a part of 33
// bits (n * part is exact) and its tail, so r is good to about 2^-80 of x, far below a float's last
// bit even next to a multiple of pi/2. Larger x are first brought below 2^20 by an exact fmod.
struct FloatReduced {
    int quadrant;
    double r;
};

double floatBeyondRange(double x);   // fmod(x, 2 pi), in PlayMath.cpp

inline FloatReduced reduceFloat(float angle) {
    double x = angle;
    if (!(x >= -1048576.0 && x <= 1048576.0)) x = floatBeyondRange(x);
    constexpr double shift = 6755399441055744.0;   // 1.5 * 2^52: adding it rounds to an integer
    const double n = (x * 6.36619772367581382433e-01 + shift) - shift;
    const double r = (x - n * 1.57079632673412561417e+00) - n * 6.07710050650619224932e-11;
    return {static_cast<int>(static_cast<long>(n) & 3), r};
}

// Polynomials of the best uniform fit on |r| <= pi/4, good to about 2^-34 of the value: the
// float they round to is within 1 ulp of the true one (tests/playalone/PlayMathTest.cpp). Short,
// because Box2D asks for a rotation of every body every step.
inline double sinPolynomial(double r) {
    constexpr double s1 = -0x15555554cbac77.0p-55, s2 = 0x111110896efbb2.0p-59,
                     s3 = -0x1a00f9e2cae774.0p-65, s4 = 0x16cd878c3b46a7.0p-71;
    const double z = r * r;
    const double w = z * z;
    const double s = z * r;
    return (r + s * (s1 + z * s2)) + s * w * (s3 + z * s4);
}

inline double cosPolynomial(double r) {
    constexpr double c0 = -0x1ffffffd0c5e81.0p-54, c1 = 0x155553e1053a42.0p-57,
                     c2 = -0x16c087e80f1e27.0p-62, c3 = 0x199342e0ee5069.0p-68;
    const double z = r * r;
    const double w = z * z;
    return ((1.0 + z * c0) + w * c1) + (w * z) * (c2 + z * c3);
}

} // namespace detail

inline float sinf(float x) {
    const detail::FloatReduced at = detail::reduceFloat(x);
    switch (at.quadrant) {
    case 0: return static_cast<float>(detail::sinPolynomial(at.r));
    case 1: return static_cast<float>(detail::cosPolynomial(at.r));
    case 2: return static_cast<float>(-detail::sinPolynomial(at.r));
    default: return static_cast<float>(-detail::cosPolynomial(at.r));
    }
}

inline float cosf(float x) {
    const detail::FloatReduced at = detail::reduceFloat(x);
    switch (at.quadrant) {
    case 0: return static_cast<float>(detail::cosPolynomial(at.r));
    case 1: return static_cast<float>(-detail::sinPolynomial(at.r));
    case 2: return static_cast<float>(-detail::cosPolynomial(at.r));
    default: return static_cast<float>(detail::sinPolynomial(at.r));
    }
}

} // namespace scene::math
