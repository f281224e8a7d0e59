#pragma once
// What each open till day's lines can add up to at most (pos_rules.hpp,
// day_bound), remembered between pushes so that a push need not read and add up
// every open line of its day to know that the day can still be closed.
//
//   const PosDay day{company, register_, business_day};
//   if (auto bound = bounds.find(day)) ...        // none: add up the day's lines
//   bounds.set(day, new_bound);
//
// A remembered bound is never below what the day's stored lines add up to: a
// push raises it (by its line) before its line is stored, so a push whose
// transaction is rolled back leaves it too high, never too low; adding up the
// lines sets it exactly again. Open lines are only ever added to a day until it
// is closed, when its pushes stop. Memory only, so a restart adds up each day
// once more. At most `max_days` days are kept: a new day that finds the memory
// full forgets every day. Safe to call from any thread.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/decimal.hpp"

namespace quorvane::integration {

// The server's bound on remembered days: a few hundred bytes each.
inline constexpr std::size_t pos_days_remembered = 4096;

// One register's business day of one company, texts as stored.
struct PosDay {
    std::string company_id;
    std::string register_;
    std::string business_day;

    auto operator<=>(const PosDay&) const = default;
};

class DayBounds {
public:
    // `max_days` 0 is std::invalid_argument.
    explicit DayBounds(std::size_t max_days);

    std::optional<Decimal> find(const PosDay& day) const;
    void set(const PosDay& day, const Decimal& bound);

    std::size_t size() const;

private:
    std::size_t max_days_;
    mutable std::mutex mutex_;
    std::map<PosDay, Decimal> bounds_;
};

}  // namespace quorvane::integration
