/*
 * Renders a keep policy and byte counts as texts people read, through the configured message
 * catalogue.
 */
#include "keep/keep_texts.h"

#include <cstdio>
#include <vector>

#include "common/messages.h"

namespace pellmar {

std::string KeepPolicySummary(const KeepPolicy& policy) {
    if (policy.IsEmpty())
        return Text(Msg::KeepSummaryNone);
    std::string text;
    // Rules with a count of 0 are left out and the rest are joined by ", "; the floor's sentence
    // follows after ". ", or stands alone when there are no rules.
    if (policy.HasRules()) {
        std::vector<std::string> rules;
        const std::pair<unsigned, Msg> parts[] = {{policy.last, Msg::KeepSummaryLast},
                                                  {policy.daily, Msg::KeepSummaryDaily},
                                                  {policy.weekly, Msg::KeepSummaryWeekly},
                                                  {policy.monthly, Msg::KeepSummaryMonthly},
                                                  {policy.yearly, Msg::KeepSummaryYearly}};
        std::string list;
        for (const auto& [count, msg] : parts)
            if (count)
                list += (list.empty() ? "" : ", ") + Message(msg, {std::to_string(count)});
        text = Message(Msg::KeepSummaryKept, {list});
    }
    if (policy.minFree.IsSet()) {
        if (!text.empty())
            text += ". ";
        text += Message(Msg::KeepSummaryMinFree, {policy.minFree.Text()});
    }
    return text;
}

std::string ByteSizeText(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Divides by 1024 until the value is below 1024 or the unit is EiB: 1536 bytes give 1.5 and
    // "1.5 KiB".
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
    return buf;
}

}  // namespace pellmar
