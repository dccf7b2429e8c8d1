// How a corpus check names the first difference between the recorded lines and a build's.
#include "Corpus.h"

#include <gtest/gtest.h>

namespace {

// Feeds firstDifference a fixed recording of two plays and one variant of it per table row,
// expecting an empty string when nothing differs and otherwise one message that names the play
// concerned.
TEST(CorpusDifference, NamesThePlayAndTheFirstUpdateThatDiffer) {
    const std::string recorded = "a {\"result\":\"won\"} digests 01 02 03\n"
                                 "b {\"result\":\"lost\"} digests 04 05\n";
    struct Case {
        const char* why;
        std::string actual;
        std::string said;
    };
    // Digests count in steps of 30 updates: 02 against 0f is the second digest, hence update 60,
    // and b's two matching digests also reach update 60.
    const Case cases[] = {
        {"the same", recorded, ""},
        {"a body differs at the second digest", "a {\"result\":\"won\"} digests 01 0f 03\nb {\"result\":\"lost\"} digests 04 05\n",
         "a: bodies first differ at update 60"},
        {"the same bodies, another outcome",
         "a {\"result\":\"won\"} digests 01 02 03\nb {\"result\":\"won\"} digests 04 05\n",
         "b: outcome {\"result\":\"won\"}, recorded {\"result\":\"lost\"} (digests agree up to update 60)"},
        {"a play short", "a {\"result\":\"won\"} digests 01 02 03\n", "missing play: b"},
        {"a play more", recorded + "c {} digests\n", "extra play: c"},
    };
    for (const Case& c : cases) EXPECT_EQ(playalone::firstDifference(recorded, c.actual), c.said) << c.why;
}

} // namespace
