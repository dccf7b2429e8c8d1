// SubmissionForm: a score submission's form body as the game sends it, and the routes and type it
// is posted with; for the score service's tests and its load tools.
#pragma once
#include <httplib.h>

#include <optional>
#include <string>

namespace servertest {

inline constexpr const char* subPath = "/lab/brackenfold/quillaby/zindleSub.php";
inline constexpr const char* getPath = "/lab/brackenfold/quillaby/zindleGet.php";
inline constexpr const char* formType = "application/x-www-form-urlencoded";

struct SubmissionForm {
    std::string uid;
    std::string value = "5";                     // the score as sent, e.g. "31.25"
    int nutType = 1;
    int level = 1;
    std::string token = {};                      // left out when empty
    std::optional<std::string> replay = {};      // form-encoded; left out when none

    // uid, nut, lvl and val, then token and replay when given.
    std::string body() const {
        std::string text = "uid=" + uid + "&nut=" + std::to_string(nutType) + "&lvl=" + std::to_string(level) + "&val=" + value;
        if (!token.empty()) text += "&token=" + token;
        if (replay) text += "&replay=" + httplib::detail::encode_query_param(*replay);
        return text;
    }
};

} // namespace servertest
