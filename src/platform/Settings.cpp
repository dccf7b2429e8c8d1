/*
 * Builds a Settings from a JSON file laid over the built-in defaults. The text is read whole and
 * parsed, then each key is looked up in a table that leads to the member it sets. The first
 * problem ends the load with a reason in error and no settings, so a caller never gets a
 * half-applied file.
 */
#include "platform/Settings.h"

#include "platform/WholeFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

namespace platform {

std::optional<Settings> Settings::load(const std::string& path, std::string& error) {
    const auto text = readWholeFile(path);
    if (!text) {
        error = "cannot read settings file " + path;
        return std::nullopt;
    }
    // With exceptions off, malformed text gives a discarded value instead of a throw; valid JSON
    // such as [1, 2] fails the object check.
    const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) {
        error = "settings file " + path + " is not a JSON object";
        return std::nullopt;
    }
    Settings settings;
    // A new setting needs a row here too, or its key is refused as unknown.
    const std::map<std::string, std::string Settings::*> fields = {
        {"siteAddress", &Settings::siteAddress},
        {"facebookAppId", &Settings::facebookAppId},
        {"facebookHomeAddress", &Settings::facebookHomeAddress},
        {"graphAddress", &Settings::graphAddress},
        {"graphPictureAddress", &Settings::graphPictureAddress},
        {"facebookLoginAddress", &Settings::facebookLoginAddress},
        {"facebookClientToken", &Settings::facebookClientToken},
        {"facebookAppAuthAddress", &Settings::facebookAppAuthAddress},
        {"facebookRedirectAddress", &Settings::facebookRedirectAddress},
        {"adoptionPage", &Settings::adoptionPage},
        {"campaignVideoPage", &Settings::campaignVideoPage},
    };
    // Keys missing from the file keep their defaults, so {} loads successfully.
    for (const auto& [key, value] : json.items()) {
        const auto field = fields.find(key);
        if (field == fields.end()) {
            error = "settings file " + path + ": unknown key \"" + key + "\"";
            return std::nullopt;
        }
        if (!value.is_string()) {
            error = "settings file " + path + ": \"" + key + "\" must be a text";
            return std::nullopt;
        }
        settings.*(field->second) = value.get<std::string>();
    }
    return settings;
}

} // namespace platform
