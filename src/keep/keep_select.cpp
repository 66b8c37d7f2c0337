#include "keep/keep_select.h"

#include "common/datetime.h"

namespace pellmar {

IsoWeekOfYear IsoWeek(int year, int month, int day) {
    const DateTime date = EncodeDate(year, month, day);
    // The week belongs to the year its Thursday is in.
    const DateTime thursday = date - WeekdayMonday0(date) + 3;
    const int isoYear = DecodeDateTime(thursday).year;
    const int week = static_cast<int>(thursday - EncodeDate(isoYear, 1, 1)) / 7 + 1;
    return {isoYear, week};
}

namespace {

// The bucket keys of a point name: its day, ISO week, month and year.
struct Buckets {
    std::string day, week, month, year;
};

Buckets BucketsOf(const std::string& name) {
    Buckets b;
    b.day = name.substr(0, 8);
    b.month = name.substr(0, 6);
    b.year = name.substr(0, 4);
    const int y = std::stoi(b.year), m = std::stoi(name.substr(4, 2)),
              d = std::stoi(name.substr(6, 2));
    if (IsValidDate(y, m, d)) {
        const IsoWeekOfYear w = IsoWeek(y, m, d);
        b.week = std::to_string(w.year) + "W" + std::to_string(w.week);
    } else {
        b.week = "day " + b.day;  // a name no clock gives: a week of its own
    }
    return b;
}

}  // namespace

std::vector<bool> SelectKept(const std::vector<std::string>& names, const KeepPolicy& policy) {
    const std::size_t n = names.size();
    std::vector<bool> keep(n, false);
    if (n == 0)
        return keep;
    keep[n - 1] = true;
    for (std::size_t i = 0; i < n && i < policy.last; ++i)
        keep[n - 1 - i] = true;
    std::vector<Buckets> buckets;
    buckets.reserve(n);
    for (const auto& name : names)
        buckets.push_back(BucketsOf(name));
    // Newest first: the first point met of a bucket is its newest.
    auto byBucket = [&](unsigned count, std::string Buckets::*key) {
        const std::string* last = nullptr;
        unsigned taken = 0;
        for (std::size_t i = n; i-- > 0 && taken < count;) {
            const std::string& k = buckets[i].*key;
            if (last && *last == k)
                continue;
            last = &k;
            keep[i] = true;
            ++taken;
        }
    };
    byBucket(policy.daily, &Buckets::day);
    byBucket(policy.weekly, &Buckets::week);
    byBucket(policy.monthly, &Buckets::month);
    byBucket(policy.yearly, &Buckets::year);
    return keep;
}

}  // namespace pellmar
