#pragma once
// Texts whose holders are done with them, kept empty with their room for later
// holders: a text reused is memory the process has touched already, where a new
// one is fresh pages, each of which costs more on its first touch than the read
// that fills it. A holder takes the largest that serves it. Not thread-safe: the
// budget that keeps them guards them (see MemoryBudget).
//
//   texts.keep(std::move(text));
//   if (auto spare = texts.take(need, room)) ...   // its capacity within [need, room]
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::web {

class SpareTexts {
public:
    // Keeps `text`, emptied, for a later holder.
    void keep(std::string&& text);
    // The kept text of the largest capacity within [least, most], empty; none when
    // no text kept has a capacity within them.
    std::optional<std::string> take(std::size_t least, std::size_t most);
    // Takes out kept texts, the largest first, until the rest hold at most `bytes`,
    // and hands them over to be freed.
    std::vector<std::string> shed_to(std::size_t bytes);
    // The capacity of the kept texts together.
    std::size_t bytes() const { return bytes_; }
    bool empty() const { return texts_.empty(); }

private:
    std::multimap<std::size_t, std::string> texts_;  // by capacity
    std::size_t bytes_ = 0;
};

}  // namespace quorvane::web
