/*
 * Box2D calls this during the world step when two fixtures begin to touch; either body may come as
 * A, so the tags are tested both ways round.
 */
#include "play/NutContactListener.h"

#include "scene/Body.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

namespace play {

void NutContactListener::BeginContact(b2Contact* contact) {
    const b2Body& a = *contact->GetFixtureA()->GetBody();
    const b2Body& b = *contact->GetFixtureB()->GetBody();
    bool nutAndFinger = (scene::hasTag(a, "nut") && scene::hasTag(b, "contact")) ||
                        (scene::hasTag(a, "contact") && scene::hasTag(b, "nut"));
    if (nutAndFinger && onStartContact) onStartContact();
}

} // namespace play
