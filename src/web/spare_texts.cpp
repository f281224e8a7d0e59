/*
 * Keeps emptied strings ordered by capacity for reuse, while bytes_ stays the sum of the
 * capacities held.
 */
#include "web/spare_texts.hpp"

#include <iterator>
#include <utility>

namespace quorvane::web {

void SpareTexts::keep(std::string&& text) {
    text.clear();
    const std::size_t room = text.capacity();
    bytes_ += room;
    texts_.emplace(room, std::move(text));
}

std::optional<std::string> SpareTexts::take(std::size_t least, std::size_t most) {
    // Finds the first text above `most`, so the one before it is the largest that may fit: of 10,
    // 40 and 90, bounds 30 to 80 take 40.
    auto at = texts_.upper_bound(most);
    if (at == texts_.begin() || std::prev(at)->first < least) return std::nullopt;
    --at;
    bytes_ -= at->first;
    auto text = std::move(at->second);
    texts_.erase(at);
    return text;
}

std::vector<std::string> SpareTexts::shed_to(std::size_t bytes) {
    std::vector<std::string> shed;
    while (bytes_ > bytes) {
        auto largest = std::prev(texts_.end());
        bytes_ -= largest->first;
        shed.push_back(std::move(largest->second));
        texts_.erase(largest);
    }
    return shed;
}

}  // namespace quorvane::web
