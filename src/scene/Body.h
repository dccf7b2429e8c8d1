// Body: owns one b2Body and destroys it (with its fixtures and joints) when it goes. The world
// must outlive every Body made in it: owners declare the world before the pieces that use it.
// Tags are static strings stored as the body's user data ("nut", "contact").
#pragma once
#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include <cstring>
#include <utility>

namespace scene {

class Body {
public:
    Body() = default;
    Body(b2World& world, const b2BodyDef& definition) : owner(&world), body(world.CreateBody(&definition)) {}
    Body(Body&& other) noexcept { *this = std::move(other); }
    Body& operator=(Body&& other) noexcept {
        if (this != &other) {
            reset();
            owner = std::exchange(other.owner, nullptr);
            body = std::exchange(other.body, nullptr);
        }
        return *this;
    }
    ~Body() { reset(); }

    void reset() {
        if (owner && body) owner->DestroyBody(body);
        owner = nullptr;
        body = nullptr;
    }
    b2Body* get() const { return body; }
    b2Body* operator->() const { return body; }
    explicit operator bool() const { return body != nullptr; }

private:
    b2World* owner = nullptr;
    b2Body* body = nullptr;
};

// `tag` must be a string with static storage: the body keeps only its address.
inline void setTag(b2Body& body, const char* tag) {
    body.GetUserData().pointer = reinterpret_cast<uintptr_t>(tag);
}
inline const char* getTag(const b2Body& body) {
    return reinterpret_cast<const char*>(const_cast<b2Body&>(body).GetUserData().pointer);
}
inline bool hasTag(const b2Body& body, const char* tag) {
    const char* own = getTag(body);
    return own && std::strcmp(own, tag) == 0;
}

} // namespace scene
