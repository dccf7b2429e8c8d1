// Box2D's settings for the play (Box2D includes this file when B2_USER_SETTINGS is defined, in
// place of its defaults). The settings are Box2D's own defaults; what differs is that Box2D's
// rotations take their sines and cosines from the play's math (scene/PlayMath.h) rather than from
// the C library, whose results differ between glibc and musl.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "scene/PlayMath.h"

// <cmath> (and b2_math.h's <math.h>) come first, so the C library's declarations are made
// already and only Box2D's calls after this file see these.
#define sinf(x) ::scene::math::sinf(x)
#define cosf(x) ::scene::math::cosf(x)

#define b2_lengthUnitsPerMeter 1.0f
#define b2_maxPolygonVertices 8

struct b2BodyUserData {
    uintptr_t pointer = 0;
};

struct b2FixtureUserData {
    uintptr_t pointer = 0;
};

struct b2JointUserData {
    uintptr_t pointer = 0;
};

void* b2Alloc_Default(int32 size);
void b2Free_Default(void* mem);
void b2Log_Default(const char* string, va_list args);

inline void* b2Alloc(int32 size) { return b2Alloc_Default(size); }
inline void b2Free(void* mem) { b2Free_Default(mem); }

inline void b2Log(const char* string, ...) {
    va_list args;
    va_start(args, string);
    b2Log_Default(string, args);
    va_end(args);
}
