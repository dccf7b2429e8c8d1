// The play's math against long double (x86-64's 64-bit significand, far finer than the double it
// checks): within 1 ulp over the play's ranges, including the arguments that are hardest to reduce
// (next to multiples of pi/2) and the edges of each function's pieces; and the special values.
#include "scene/PlayMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// |got - exact| in units of the last place of exact as rounded to T.
template <typename T>
long double ulps(T got, long double exact) {
    const T rounded = static_cast<T>(exact);
    const T magnitude = std::fabs(rounded);
    const long double ulp = static_cast<long double>(std::nextafter(magnitude, std::numeric_limits<T>::infinity())) -
                            static_cast<long double>(magnitude);
    return std::fabs(static_cast<long double>(got) - exact) / ulp;
}

template <typename T>
std::vector<T> anglesToCheck(T limit, int count) {
    std::vector<T> angles;
    std::mt19937_64 random(19);
    std::uniform_real_distribution<double> anywhere(-static_cast<double>(limit), static_cast<double>(limit));
    std::uniform_real_distribution<double> near(-8.0, 8.0);
    for (int i = 0; i < count; ++i) {
        angles.push_back(static_cast<T>(anywhere(random)));
        angles.push_back(static_cast<T>(near(random)));
    }
    // The neighbours of k pi/2, where the reduction cancels most.
    for (long k = -4000; k <= 4000; ++k) {
        T at = static_cast<T>(static_cast<long double>(k) * 1.57079632679489661923132169163975144L);
        for (int step = 0; step < 3; ++step) {
            angles.push_back(at);
            at = std::nextafter(at, std::numeric_limits<T>::infinity());
        }
    }
    for (T edge : {T(0.785398163), T(-0.785398163), T(1e-30), T(-1e-9), T(3.14159265), T(1048575.9)}) angles.push_back(edge);
    return angles;
}

TEST(PlayMath, SinesAndCosinesAreWithinAnUlp) {
    for (float x : anglesToCheck<float>(1048576.0f, 100000)) {
        ASSERT_LE(ulps(scene::math::sinf(x), sinl(x)), 1.0L) << "sinf(" << x << ")";
        ASSERT_LE(ulps(scene::math::cosf(x), cosl(x)), 1.0L) << "cosf(" << x << ")";
    }
    for (double x : anglesToCheck<double>(1048576.0, 100000)) {
        ASSERT_LE(ulps(scene::math::sin(x), sinl(x)), 1.0L) << "sin(" << x << ")";
        ASSERT_LE(ulps(scene::math::cos(x), cosl(x)), 1.0L) << "cos(" << x << ")";
    }
}

TEST(PlayMath, ArcSinesAreWithinAnUlp) {
    std::vector<double> values;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> anywhere(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) values.push_back(anywhere(random));
    // The pieces meet at 0.5 and 0.975; near 1 the square root carries it.
    for (double edge : {0.5, 0.975, 1.0, 1e-9, 0x1p-27}) {
        double at = edge;
        for (int step = 0; step < 50; ++step, at = std::nextafter(at, 0.0)) {
            values.push_back(at);
            values.push_back(-at);
        }
    }
    for (double x : values) ASSERT_LE(ulps(scene::math::asin(x), asinl(x)), 1.0L) << "asin(" << x << ")";
}

TEST(PlayMath, HypotenusesAreWithinAnUlp) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> pixels(-4000.0, 4000.0), exponent(-1000.0, 1000.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = pixels(random), y = pixels(random);
        ASSERT_LE(ulps(scene::math::hypot(x, y), hypotl(x, y)), 1.0L) << "hypot(" << x << ", " << y << ")";
        // Far apart in size, and far beyond what squaring in double could hold.
        const double big = std::ldexp(1.0 + pixels(random) / 8000, static_cast<int>(exponent(random)));
        const double other = std::ldexp(1.0 + pixels(random) / 8000, static_cast<int>(exponent(random)));
        ASSERT_LE(ulps(scene::math::hypot(big, other), hypotl(big, other)), 1.0L) << "hypot(" << big << ", " << other << ")";
    }
}

TEST(PlayMath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(scene::math::sin(inf)));
    EXPECT_TRUE(std::isnan(scene::math::cos(-inf)));
    EXPECT_TRUE(std::isnan(scene::math::sinf(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::signbit(scene::math::sin(-0.0)));
    EXPECT_EQ(scene::math::cos(0.0), 1.0);
    EXPECT_EQ(scene::math::asin(1.0), static_cast<double>(asinl(1.0L)));
    EXPECT_TRUE(std::isnan(scene::math::asin(1.0000000000000002)));
    EXPECT_TRUE(std::isnan(scene::math::asin(nan)));
    EXPECT_EQ(scene::math::hypot(inf, nan), inf);
    EXPECT_EQ(scene::math::hypot(nan, -inf), inf);
    EXPECT_TRUE(std::isnan(scene::math::hypot(nan, 1.0)));
    EXPECT_EQ(scene::math::hypot(0.0, -0.0), 0.0);
    EXPECT_EQ(scene::math::hypot(-3.0, 4.0), 5.0);
    EXPECT_EQ(scene::math::hypot(1e308, 1e308), static_cast<double>(hypotl(1e308L, 1e308L)));
    // Far outside the play's angles the answer is still a sine, the same on every processor.
    EXPECT_LE(std::fabs(scene::math::sinf(3e38f)), 1.0f);
}

} // namespace
