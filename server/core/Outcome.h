// Outcome: how a piece of the service's work ended: done, or failed with a one-line reason (the
// text a wire answer or a log line carries, never empty). The stores' answers, the replay check
// and the backup's checks return one.
#pragma once
#include "platform/Contract.h"

#include <string>
#include <utility>

namespace server {

class [[nodiscard]] Outcome {
public:
    static Outcome ok() { return Outcome(); }
    static Outcome failed(std::string reason) {
        QUILLABY_EXPECT(!reason.empty(), "a failure says why");
        Outcome outcome;
        outcome.failure = true;
        outcome.why = std::move(reason);
        return outcome;
    }

    bool succeeded() const { return !failure; }
    explicit operator bool() const { return !failure; }
    // Why it failed; empty when it succeeded.
    const std::string& reason() const { return why; }

private:
    Outcome() = default;
    bool failure = false;
    std::string why;
};

} // namespace server
