// Settings: every address and identifier the game needs, with defaults, overridable by a JSON file
// (--settings FILE, else settings.json in the data folder).
#pragma once
#include <optional>
#include <string>

namespace platform {

struct Settings {
    std::string siteAddress = "https://www.brackenfold.org/lab/brackenfold/quillaby/";
    std::string facebookAppId = "284611094951223";
    std::string facebookHomeAddress = "https://www.facebook.com/";
    // The Graph and device-login addresses carry the Graph version path; requests add theirs.
    std::string graphAddress = "https://graph.facebook.com/v19.0";
    std::string graphPictureAddress = "https://graph.facebook.com/v19.0";
    std::string facebookLoginAddress = "https://graph.facebook.com/v19.0";
    std::string facebookClientToken = "5c1d0e7a94b36f28e0a1c47d9b2f6e53";   // device login's public client token
    std::string facebookAppAuthAddress = "fbauth://authorize";
    std::string facebookRedirectAddress = "fb284611094951223://authorize";
    std::string adoptionPage = "https://www.brackenfold.org/adopt";
    std::string campaignVideoPage = "https://video.brackenfold.org/campaign";

    // Reads a settings file over the defaults. On a malformed file or an unknown key, returns
    // nothing and sets error to a one-line reason.
    static std::optional<Settings> load(const std::string& path, std::string& error);
};

} // namespace platform
