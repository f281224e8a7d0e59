#include "records/record_text_writer.hpp"

namespace quorvane::records {
namespace {
// Records written before the room for the rest is estimated from them.
constexpr std::size_t sampled_items = 32;
}  // namespace

ItemsText::ItemsText(std::size_t expected) : out_(R"({"items":[)"), expected_(expected) {}

void ItemsText::added() {
    if (++added_ == sampled_items && expected_ > added_) {
        // Their average size and an eighth more for the ones still to come.
        const std::size_t average = out_.size() / added_;
        out_.reserve(out_.size() + (expected_ - added_) * (average + average / 8));
    }
}

std::string ItemsText::finish() && {
    out_ += "]}";
    // The text waits in the reply until it is sent: without much room left over.
    if (out_.capacity() - out_.size() > out_.size() / 4) out_.shrink_to_fit();
    return std::move(out_);
}

}  // namespace quorvane::records
