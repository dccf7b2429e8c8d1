/*
 * Starts from unreachableSettings() and points the four Facebook addresses at the given server, so
 * a test reaches this server while the other addresses stay closed.
 */
#include "support/FacebookServer.h"

#include "platform/Settings.h"
#include "support/Headless.h"

namespace testsupport {

platform::Settings settingsFor(const FacebookServer& facebook) {
    platform::Settings settings = unreachableSettings();
    settings.facebookHomeAddress = facebook.homeAddress();
    settings.graphAddress = facebook.graphAddress();
    settings.graphPictureAddress = facebook.graphAddress();
    settings.facebookLoginAddress = facebook.graphAddress();
    return settings;
}

} // namespace testsupport
