// Scores as whole hundredths: one value, one text, wherever they go.
#include "play/Score.h"

#include <gtest/gtest.h>

// Each row is checked both ways, so the text toText writes must be one that parse reads back to an
// equal score. Trailing zeros go: 1230 becomes 12.3, and 1200 loses its point as well.
TEST(Score, ShortestDecimalTextAndBack) {
    struct Case {
        std::int64_t hundredths;
        const char* text;
    };
    // 5 needs a zero after the point to stay 0.05, and -50 must keep its sign although its whole
    // part is zero.
    for (const Case& c : {Case{1234, "12.34"}, Case{1230, "12.3"}, Case{1200, "12"}, Case{35, "0.35"},
                          Case{5, "0.05"}, Case{0, "0"}, Case{-50, "-0.5"}, Case{600001, "6000.01"}}) {
        SCOPED_TRACE(c.text);
        play::Score score = play::Score::fromHundredths(c.hundredths);
        EXPECT_EQ(score.toText(), c.text);
        EXPECT_EQ(play::Score::parse(c.text), score);
    }
    EXPECT_EQ(play::Score::fromTouches(12).toText(), "12");
    // A binary real that is not quite 0.35 still lands on the same score.
    EXPECT_EQ(play::Score::fromReal(0.35000000000000003), play::Score::fromHundredths(35));
    EXPECT_EQ(play::Score::fromReal(35 * 0.01), play::Score::fromHundredths(35));
    EXPECT_EQ(play::Score::fromReal(1.005), play::Score::fromHundredths(100)) << "1.005 is 1.00499999... as a double";
}

// Text with a third decimal, such as 1.234, is refused rather than rounded, and so is a number of
// sixteen digits.
TEST(Score, ParseRefusesWhatIsNotAPlainDecimalOfHundredths) {
    for (const char* text : {"", "-", ".5", "5.", "1.234", "1e3", "abc", "1,5", " 1", "1 ", "--1", "0x10",
                             "1234567890123456"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(play::Score::parse(text));
    }
}
