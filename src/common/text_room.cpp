#include "common/text_room.hpp"

#include <algorithm>
#include <utility>

namespace quorvane {

TextRoom::TextRoom(std::string start, std::string_view tail, std::size_t expected, TextBudget* budget)
    : text_(std::move(start)), tail_(tail), start_(text_.size()), expected_(expected), budget_(budget) {}

TextRoom::TextRoom(TextRoom&& other) noexcept
    : text_(std::move(other.text_)),
      tail_(std::move(other.tail_)),
      start_(other.start_),
      expected_(other.expected_),
      added_(other.added_),
      budget_(std::exchange(other.budget_, nullptr)),
      held_(std::exchange(other.held_, 0)),
      dropped_(other.dropped_),
      spill_(std::exchange(other.spill_, nullptr)) {}

TextRoom& TextRoom::operator=(TextRoom&& other) noexcept {
    if (this != &other) {
        give_back();
        text_ = std::move(other.text_);
        tail_ = std::move(other.tail_);
        start_ = other.start_;
        expected_ = other.expected_;
        added_ = other.added_;
        budget_ = std::exchange(other.budget_, nullptr);
        held_ = std::exchange(other.held_, 0);
        dropped_ = other.dropped_;
        spill_ = std::exchange(other.spill_, nullptr);
    }
    return *this;
}

TextRoom::~TextRoom() { give_back(); }

bool TextRoom::add(std::string_view item) {
    if (dropped_ || !make_room(item.size())) return false;
    if (spill_) {
        if (!append_to_file(item)) return false;
    } else {
        text_.append(item);
    }
    ++added_;
    return true;
}

bool TextRoom::make_room(std::size_t bytes) {
    if (spill_) return true;
    const std::size_t need = text_.size() + bytes + tail_.size();
    if (need > text_.capacity()) {
        // While the text moves, the room it leaves is held beside what it writes.
        if (!hold(std::max(held_, text_.size() + need))) return move_to_file();
        text_.reserve(grown_room(need));
    } else if (need <= held_) {
        return true;
    }
    // A sixteenth ahead, so that the budget is asked once every sixteenth the
    // text grows; fewer than it held after a move, which is always granted.
    const std::size_t ahead = std::max(need, std::min(need + need / 16, text_.capacity()));
    if (hold(ahead) || (ahead > need && hold(need))) return true;
    return move_to_file();
}

bool TextRoom::move_to_file() {
    spill_ = budget_ ? budget_->spill() : nullptr;
    if (!spill_ || !spill_->write(text_)) return drop();
    give_back();
    std::string().swap(text_);
    text_.reserve(file_step);
    return true;
}

bool TextRoom::append_to_file(std::string_view bytes) {
    if (text_.size() + bytes.size() > file_step && !flush_to_file()) return false;
    if (bytes.size() < file_step) {
        text_.append(bytes);
        return true;
    }
    return spill_->write(bytes) || drop();
}

bool TextRoom::flush_to_file() {
    if (!spill_->write(text_)) return drop();
    text_.clear();
    return true;
}

std::size_t TextRoom::grown_room(std::size_t need) const {
    const std::size_t room = text_.capacity();
    std::size_t grown = std::max(need, 2 * room);
    if (added_ >= sampled && expected_ > added_) {
        const std::size_t average = (text_.size() - start_) / added_;
        // At least a quarter more, so that items that outgrow the average are
        // not moved again for each one.
        grown = std::max({need + (expected_ - added_) * (average + average / 8), room + room / 4, need});
    }
    // Never more than the budget can hold at all, unless the text grows past
    // that on room it holds: then as it would without a budget.
    return budget_ ? std::min(grown, std::max(budget_->most(), 2 * need)) : grown;
}

bool TextRoom::hold(std::size_t bytes) {
    if (!budget_) return true;
    if (!budget_->hold(bytes)) return false;
    held_ = bytes;
    return true;
}

bool TextRoom::drop() {
    give_back();
    dropped_ = true;
    spill_ = nullptr;
    std::string().swap(text_);
    return false;
}

void TextRoom::give_back() {
    if (budget_ && held_ > 0) budget_->hold(0);
    held_ = 0;
}

std::expected<WholeText, TextRefused> TextRoom::finish() && {
    if (dropped_) return std::unexpected(TextRefused{});
    if (spill_) {
        if (!append_to_file(tail_) || !flush_to_file()) return std::unexpected(TextRefused{});
        spill_->end();
        std::string().swap(text_);
        return WholeText({}, true);
    }
    text_.append(tail_);
    const std::size_t size = text_.size();
    if (text_.capacity() - size > size / 4 && hold(held_ + size)) {
        text_.shrink_to_fit();
        hold(size);
    }
    budget_ = nullptr;  // what it holds is the reply's now
    return WholeText(std::move(text_), false);
}

}  // namespace quorvane
