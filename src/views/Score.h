// Score: a score as the screens keep and show it, in whole hundredths (31.2 s is 3120, 18
// touches 1800). Working in whole hundredths keeps every text exact: 1.13 reads "1.13", never
// "1.12", and an equal score is never "lower" because of a binary fraction.
#pragma once
#include <compare>
#include <optional>
#include <string>

namespace views {

class Score {
public:
    static constexpr long long maxHundredths = 100'000'000;   // 1,000,000.00: beyond that a record is junk

    static Score fromHundredths(long long hundredths) { return Score(hundredths); }
    // The real number cut toward zero to two decimals, in decimal: 1.13 gives 113, 1.129 gives 112.
    // Not finite, negative or absurdly large gives nothing.
    static std::optional<Score> fromRecord(double stored);
    static std::optional<Score> fromRecord(std::optional<double> stored);
    // The real number rounded to the nearest hundredth, an exact half (in decimal) going up.
    static std::optional<Score> nearest(double value);

    long long hundredths() const { return value; }
    double real() const { return double(value) / 100.0; }   // what the local store keeps
    std::string shortest() const;     // "31.2", "29", "31.25"
    std::string twoDecimals() const;  // "31.20", "29.00"
    std::string whole() const;        // the nearest whole number, a half going up: 7.5 gives "8"

    auto operator<=>(const Score&) const = default;

private:
    explicit Score(long long hundredths) : value(hundredths) {}
    long long value;
};

} // namespace views
