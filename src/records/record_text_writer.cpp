/*
 * Completes JSON texts: an object whose gathered members are written sorted by name, and an items
 * list whose ending is left to text_.
 */
#include "records/record_text_writer.hpp"

#include <algorithm>

namespace quorvane::records {

ItemsText::ItemsText(std::size_t expected, TextBudget* budget) : text_(R"({"items":[)", "]}", expected, budget) {}

std::string ObjectText::finish() {
    // Must be stable: equal names keep the order they were given in, so the last of a run is the
    // newest. b=1, a=2, b=3 gives {"a":2,"b":3}.
    std::stable_sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        // A name given again replaces its value, as a tree's member assigned again.
        if (i + 1 < members_.size() && members_[i + 1].first == members_[i].first) continue;
        if (out.size() > 1) out.push_back(',');
        append_json_string(out, members_[i].first);
        out.push_back(':');
        // Appended unescaped, so the value must already be JSON text.
        out += members_[i].second;
    }
    out.push_back('}');
    members_.clear();
    return out;
}

std::expected<WholeText, TextRefused> ItemsText::finish() && { return std::move(text_).finish(); }

}  // namespace quorvane::records
