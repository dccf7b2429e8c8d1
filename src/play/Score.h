// Score: the result of one play, kept as a whole number of hundredths so that the same play always
// gives the same value and the same text: seconds for the Normal and Bomb nut (1234 is 12.34 s),
// touches × 100 for the Touchy nut. Lower is better. Turned into a real or a text only at the
// edges (the local store, the outcome line, the score service).
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace play {

class Score {
public:
    constexpr Score() = default;
    static constexpr Score fromHundredths(std::int64_t hundredths) { return Score(hundredths); }
    static constexpr Score fromTouches(std::int64_t touches) { return Score(touches * 100); }
    // The nearest hundredth, halves away from zero.
    static Score fromReal(double value);
    // A plain decimal ("12", "12.3", "12.34", "-0.5"); nullopt for anything else, or finer than hundredths.
    static std::optional<Score> parse(std::string_view text);

    constexpr std::int64_t hundredths() const { return value; }
    double toReal() const { return static_cast<double>(value) / 100.0; }
    // The shortest decimal: 1234 gives "12.34", 1230 "12.3", 1200 "12".
    std::string toText() const;

    friend constexpr auto operator<=>(Score, Score) = default;

private:
    explicit constexpr Score(std::int64_t hundredths) : value(hundredths) {}
    std::int64_t value = 0;
};

} // namespace play
