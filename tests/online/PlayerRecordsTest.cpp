// Reading the service's answers about the player: records and a place. The answers themselves
// come from the real service in tests/server and tests/app; here, what a reply that is not such
// an answer does.
#include "online/PlayerRecords.h"

#include <gtest/gtest.h>

namespace {

// Feeds literal XML to the two reply readers and looks at what comes back: a result for a
// well-formed answer, nothing for a bad one. Both tests assert that a result exists before looking
// inside it, then run a list of bad texts, each of which must be refused on its own.
TEST(PlayerRecordsReply, ReadsRecordsAndRefusesWhatIsNotOne) {
    const auto read = online::readRecordsReply("<?xml version=\"1.0\"?><records uid=\"7\"><record nut=\"1\" lvl=\"2\" value=\"31.2\"/>"
                                               "<record nut=\"2\" lvl=\"3\" value=\"18\"/></records>");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].nutType, 1);
    EXPECT_EQ((*read)[0].level, 2);
    // Scores are compared as whole hundredths, so 31.2 must give exactly 3120 and 18, with no
    // decimals, 1800.
    EXPECT_EQ((*read)[0].score.hundredths(), 3120);
    EXPECT_EQ((*read)[1].score.hundredths(), 1800);
    EXPECT_EQ(online::readRecordsReply("<records uid=\"7\"/>")->size(), 0u);   // a player without records

    struct Case {
        const char* why;
        const char* text;
    };
    // A reply whose only record is bad is refused outright, not returned as an empty list like the
    // bare root above.
    const Case refused[] = {
        {"empty", ""},
        {"broken markup", "<records><record nut=\"1\" lvl=\"1\" value=\"3\"></records>"},
        {"another root", "<scores><record nut=\"1\" lvl=\"1\" value=\"3\"/></scores>"},
        {"nut out of range", "<records><record nut=\"4\" lvl=\"1\" value=\"3\"/></records>"},
        {"level missing", "<records><record nut=\"1\" value=\"3\"/></records>"},
        {"negative value", "<records><record nut=\"1\" lvl=\"1\" value=\"-3\"/></records>"},
        {"finer than hundredths", "<records><record nut=\"1\" lvl=\"1\" value=\"3.001\"/></records>"},
        {"not a number", "<records><record nut=\"1\" lvl=\"1\" value=\"fast\"/></records>"},
    };
    for (const auto& c : refused) EXPECT_FALSE(online::readRecordsReply(c.text)) << c.why;
}

TEST(PlayerRecordsReply, ReadsAPlaceAndRefusesWhatIsNotOne) {
    const auto place = online::readPlaceReply("<?xml version=\"1.0\"?><place uid=\"7\" nut=\"1\" lvl=\"2\" rank=\"1234\" of=\"56789\" value=\"31.2\"/>");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->kind, online::ServicePlace::Kind::Found);
    EXPECT_EQ(place->place, 1234u);
    EXPECT_EQ(place->of, 56789u);
    // A rank runs from 1 up to the total, so 0 and 6 of 5 are refused, as are a missing total,
    // trailing characters as in 2x and the wrong root.
    for (const char* text : {"", "<place rank=\"0\" of=\"5\"/>", "<place rank=\"6\" of=\"5\"/>", "<place rank=\"-1\" of=\"5\"/>",
                             "<place rank=\"2\"/>", "<place rank=\"2x\" of=\"5\"/>", "<records rank=\"1\" of=\"5\"/>"})
        EXPECT_FALSE(online::readPlaceReply(text)) << text;
}

} // namespace
