#include "scene/PlayMath.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every operation below must round to its own type: no excess precision (x87) and no contraction.
static_assert(FLT_EVAL_METHOD == 0, "the play's math needs every operation rounded to its type");

namespace scene::math {
namespace {

// pi/2 = part1 + part2 + part3 + tail3, the parts of 33 bits each: n * part is exact for |n| < 2^20.
constexpr double invPio2 = 6.36619772367581382433e-01;
constexpr double pio2Part1 = 1.57079632673412561417e+00;
constexpr double pio2Part2 = 6.07710050630396597660e-11;
constexpr double pio2Part3 = 2.02226624871116645580e-21;
constexpr double pio2Tail3 = 8.47842766036889956997e-32;

// a + b = sum + error exactly (Knuth's two-sum, for any magnitudes).
struct TwoSum {
    double sum;
    double error;
};

TwoSum twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// x = n * pi/2 + (hi + lo), |hi + lo| <= pi/4 (a hair more where n rounds).
struct Reduced {
    long n;
    double hi;
    double lo;
};

Reduced reduce(double x) {
    if (std::fabs(x) <= 7.85398163397448278999e-01)
        return {0, x, 0.0};
    // Far outside the play's angles: bring x below 2^20 first with fmod, which is exact, so that
    // the result stays the same everywhere (though not within 1 ulp of the true one).
    if (std::fabs(x) > 0x1p20)
        x = std::fmod(x, 6.28318530717958623200e+00);
    // Round to nearest through the 1.5 * 2^52 shift: exact for |x * 2/pi| < 2^51.
    constexpr double shift = 6755399441055744.0;
    const double fn = (x * invPio2 + shift) - shift;
    // x - n * part1 cancels without rounding (Sterbenz); the next part goes in through an exact
    // two-sum, the last ones are far below the result's last bit.
    const double r1 = x - fn * pio2Part1;
    const TwoSum first = twoSum(r1, -(fn * pio2Part2));
    const double rest = first.error - fn * pio2Part3 - fn * pio2Tail3;
    const TwoSum result = twoSum(first.sum, rest);
    return {static_cast<long>(fn), result.sum, result.error};
}

// sin(x + y) for |x| <= pi/4, y a tail below half an ulp of x.
double kernelSin(double x, double y) {
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double v = z * x;
    const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * s1);
}

// cos(x + y) for |x| <= pi/4.
double kernelCos(double x, double y) {
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                     c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                     c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

double sinOf(const Reduced& r) {
    switch (r.n & 3) {
    case 0: return kernelSin(r.hi, r.lo);
    case 1: return kernelCos(r.hi, r.lo);
    case 2: return -kernelSin(r.hi, r.lo);
    default: return -kernelCos(r.hi, r.lo);
    }
}

double cosOf(const Reduced& r) {
    switch (r.n & 3) {
    case 0: return kernelCos(r.hi, r.lo);
    case 1: return -kernelSin(r.hi, r.lo);
    case 2: return -kernelCos(r.hi, r.lo);
    default: return kernelSin(r.hi, r.lo);
    }
}

// a * a = hi + lo exactly (Veltkamp's split; needs no fused multiply-add).
void exactSquare(double a, double& hi, double& lo) {
    constexpr double splitter = 134217729.0;   // 2^27 + 1
    const double c = splitter * a;
    const double ah = c - (c - a);
    const double al = a - ah;
    hi = a * a;
    lo = ((ah * ah - hi) + 2.0 * ah * al) + al * al;
}

// x with the low 32 bits of its significand cleared (memcpy: Emscripten 3.1 has no std::bit_cast).
double clearLowWord(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0xffffffff00000000ull;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// asin's rational approximation: asin(x) = x + x * x^2 * p(x^2) / q(x^2) on [0, 0.5].
double asinRatio(double t) {
    constexpr double p0 = 1.66666666666666657415e-01, p1 = -3.25565818622400915405e-01,
                     p2 = 2.01212532134862925881e-01, p3 = -4.00555345006794114027e-02,
                     p4 = 7.91534994289814532176e-04, p5 = 3.47933107596021167570e-05;
    constexpr double q1 = -2.40339491173441421878e+00, q2 = 2.02094576023350569471e+00,
                     q3 = -6.88283971605453293030e-01, q4 = 7.70381505559019352791e-02;
    const double p = t * (p0 + t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5)))));
    const double q = 1.0 + t * (q1 + t * (q2 + t * (q3 + t * q4)));
    return p / q;
}

} // namespace

double sin(double x) {
    if (!std::isfinite(x))
        return x - x;
    return sinOf(reduce(x));
}

double cos(double x) {
    if (!std::isfinite(x))
        return x - x;
    return cosOf(reduce(x));
}

double detail::floatBeyondRange(double x) {
    if (!std::isfinite(x)) return x - x;
    return std::fmod(x, 6.28318530717958623200e+00);
}

double asin(double x) {
    constexpr double pio2Hi = 1.57079632679489655800e+00, pio2Lo = 6.12323399573676603587e-17,
                     pio4Hi = 7.85398163397448278999e-01;
    const double a = std::fabs(x);
    if (!(a <= 1.0))
        return (x - x) / (x - x);
    if (a == 1.0)
        return x * pio2Hi + x * pio2Lo;
    if (a < 0.5) {
        if (a < 0x1p-27)
            return x;
        return x + x * asinRatio(x * x);
    }
    // asin(a) = pi/2 - 2 asin(sqrt((1 - a) / 2)), with the square root split in two for accuracy.
    const double t = (1.0 - a) * 0.5;
    const double s = std::sqrt(t);
    const double ratio = asinRatio(t);
    double result;
    if (a >= 0.975) {
        result = pio2Hi - (2.0 * (s + s * ratio) - pio2Lo);
    } else {
        const double sh = clearLowWord(s);
        const double c = (t - sh * sh) / (s + sh);
        const double p = 2.0 * s * ratio - (pio2Lo - 2.0 * c);
        const double q = pio4Hi - 2.0 * sh;
        result = pio4Hi - (p - q);
    }
    return x < 0 ? -result : result;
}

double hypot(double x, double y) {
    x = std::fabs(x);
    y = std::fabs(y);
    if (std::isinf(x) || std::isinf(y))
        return HUGE_VAL;
    if (std::isnan(x) || std::isnan(y))
        return x + y;
    if (x < y) {
        const double t = x;
        x = y;
        y = t;
    }
    if (y == 0.0 || y < x * 0x1p-54)
        return x;
    // Scale by a power of two (exact) so that the squares neither overflow nor underflow.
    double scale = 1.0;
    if (x > 0x1p500) {
        x *= 0x1p-600;
        y *= 0x1p-600;
        scale = 0x1p600;
    } else if (y < 0x1p-500) {
        x *= 0x1p600;
        y *= 0x1p600;
        scale = 0x1p-600;
    }
    double h = std::sqrt(x * x + y * y);
    // One correction step with the residual x^2 + y^2 - h^2, worked out exactly enough: x^2 - h^2
    // and then + y^2 cancel without rounding (Sterbenz), the low parts follow.
    double xx, xl, yy, yl, hh, hl;
    exactSquare(x, xx, xl);
    exactSquare(y, yy, yl);
    exactSquare(h, hh, hl);
    const double residual = ((xx - hh) + yy) + ((xl + yl) - hl);
    h += residual / (2.0 * h);
    return h * scale;
}

} // namespace scene::math
