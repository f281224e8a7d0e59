#pragma once
// Room made once for a long text written item by item (a list reply, a CSV
// file), so that the text of thousands of items is not grown and copied over
// and over:
//
//   TextRoom room(expected_items, text.size());     // the size before the first item
//   for (...) { append(text, item); room.added(text); }
//   TextRoom::trim(text);                            // before the text is handed on
//
// When `sampled` items are written, room is made for the items still expected
// at their average size and an eighth more. `Text` is anything with size() and
// reserve(), a std::string or a writer that holds one.
#include <cstddef>
#include <string>

namespace quorvane {

// Gives back a buffer's unused room (a string or a vector that is kept a while)
// when it is more than 1/`fraction` of what the buffer holds.
template <typename Buffer>
void give_back_spare_room(Buffer& buffer, std::size_t fraction = 4) {
    if (buffer.capacity() - buffer.size() > buffer.size() / fraction) buffer.shrink_to_fit();
}

class TextRoom {
public:
    explicit TextRoom(std::size_t expected = 0, std::size_t start = 0) : expected_(expected), start_(start) {}

    // About how many items will be written, when that is known only later.
    void expect(std::size_t items) { expected_ = items; }

    // After each item written to `text`.
    template <typename Text>
    void added(Text& text) {
        if (++added_ != sampled || expected_ <= added_) return;
        const std::size_t average = (text.size() - start_) / added_;
        text.reserve(text.size() + (expected_ - added_) * (average + average / 8));
    }

    // Gives back the room left over when it is more than a quarter of the text:
    // the text waits in the reply until it is sent.
    static void trim(std::string& text) { give_back_spare_room(text); }

    // Items written before the room for the rest is estimated from them.
    static constexpr std::size_t sampled = 32;

private:
    std::size_t expected_;
    std::size_t start_;
    std::size_t added_ = 0;
};

}  // namespace quorvane
