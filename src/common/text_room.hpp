#pragma once
// A long text written item by item (a list reply, a CSV file), its room made
// and held as it grows:
//
//   TextRoom text(R"({"items":[)", "]}", expected_items, budget);  // budget: the reply's, or none
//   for (...) if (!text.add(item)) return refused;                 // the budget had no room
//   auto body = std::move(text).finish();                          // the tail appended
//   if (!body) return refused;                                     // ... or its last bytes had none
//
// Room is made before an item is appended, never by the string growing of
// itself: once `sampled` items are written, for the items still expected at
// their average size and an eighth more (at least a quarter more than it has),
// so that the text of thousands of items is not grown and copied over and
// over; before that, or with no items expected, twice the room it has.
//
// With a budget (a large reply's share of the replies' budget) the text holds
// from it what it has written, before it writes it: a sixteenth ahead at a time,
// and while it moves into larger room, the text it leaves as well. Room made
// but not yet written costs no memory (the system gives a large block's pages
// as they are first written), so it is not held; it never exceeds what the
// budget can hold at all. When the budget has no room, the text gives back what
// it held and is freed, and add() answers false from then on: no text is
// written past the room it holds. A finished text goes on holding its size for
// the reply it becomes, which gives it back once it is sent; any other way out
// (an error, a throw) gives it back when the TextRoom goes.
//
// A budget may offer a file to go on in (spill()): then a text the budget has
// no more room for is written to that file, gives back what it held, and goes
// on through a small buffer of `file_step` bytes; finish() writes the rest and
// ends the file. Only a file that refuses more drops the text.
//
// finish() answers a WholeText, or TextRefused for a text that was dropped on
// the way or whose last bytes found no room: only a text written whole, to its
// tail, becomes a WholeText, and only a WholeText becomes a reply's body.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// Gives back a buffer's unused room (a string or a vector that is kept a while)
// when it is more than 1/`fraction` of what the buffer holds.
template <typename Buffer>
void give_back_spare_room(Buffer& buffer, std::size_t fraction = 4) {
    if (buffer.capacity() - buffer.size() > buffer.size() / fraction) buffer.shrink_to_fit();
}

// Where a text goes on once its budget has no more room: written in order, and
// ended once the text is whole.
class TextSpill {
public:
    virtual ~TextSpill() = default;
    // Appends `bytes`; false when they cannot be kept (the text is dropped then).
    virtual bool write(std::string_view bytes) = 0;
    // The text is whole.
    virtual void end() = 0;
};

// Where a text holds the memory it takes, shared with the other texts being
// written (one text at a time per budget). Called on whatever thread writes the
// text.
class TextBudget {
public:
    virtual ~TextBudget() = default;
    // Holds `bytes` in all from now on, fewer or more than before; false when
    // there is no room for more (what it held stays held).
    virtual bool hold(std::size_t bytes) = 0;
    // The most it could ever hold.
    virtual std::size_t most() const = 0;
    // Where the text goes on once the budget has no more room for it; none: the
    // text is dropped then. Asked once a text.
    virtual TextSpill* spill() { return nullptr; }
};

// A text written whole, its tail included: here, or in its budget's file (then
// the file holds every byte and the text here is empty).
class WholeText {
public:
    // Whether the text is in its budget's file rather than here.
    bool in_file() const { return in_file_; }
    // The text, given up; empty when it is in its file.
    std::string text() && { return std::move(text_); }

private:
    friend class TextRoom;
    WholeText(std::string text, bool in_file) : text_(std::move(text)), in_file_(in_file) {}

    std::string text_;
    bool in_file_;
};

// A text that its budget, and its file, had no room for: nothing of it is kept.
struct TextRefused {};

class TextRoom {
public:
    // `start`: the text before the first item; `tail`: what finish() appends;
    // `expected`: about how many items will be added; `budget`: none, or where
    // the text holds its memory.
    explicit TextRoom(std::string start = {}, std::string_view tail = {}, std::size_t expected = 0,
                      TextBudget* budget = nullptr);
    TextRoom(TextRoom&& other) noexcept;
    TextRoom& operator=(TextRoom&& other) noexcept;
    ~TextRoom();

    // About how many items will be added, when that is known only later.
    void expect(std::size_t items) { expected_ = items; }

    // Appends one item; false, and nothing appended, once the budget has had no
    // room for the text (it is dropped then).
    bool add(std::string_view item);
    // Whether the budget had no room for the text (nor its file).
    bool dropped() const { return dropped_; }
    // Whether the text went on in its budget's file.
    bool spilled() const { return spill_ != nullptr; }
    // How many items were added.
    std::size_t items() const { return added_; }

    // The whole text with its tail, or its refusal: dropped before, or its last
    // bytes refused by its file (which is not ended then). Of a text in memory,
    // which always has room for its tail, room left over beyond a quarter of it
    // is given back, when the budget has room for the copy that takes: the text
    // waits in the reply until it is sent.
    std::expected<WholeText, TextRefused> finish() &&;

    // Items written before the room for the rest is estimated from them.
    static constexpr std::size_t sampled = 32;
    // What a spilled text gathers before it writes to its file.
    static constexpr std::size_t file_step = 256 * 1024;

private:
    // Room for `bytes` more and the tail, made and held; false when the budget
    // has none (the text is dropped then).
    bool make_room(std::size_t bytes);
    // The room to move into for a text of `need` bytes.
    std::size_t grown_room(std::size_t need) const;
    // Asks the budget to hold `bytes` in all; true when it does (always without one).
    bool hold(std::size_t bytes);
    // Moves the text to the budget's file, and gives back what it held; false
    // when there is no file or it refuses the text (dropped then).
    bool move_to_file();
    // Appends `bytes` to a spilled text; false when its file refuses them.
    bool append_to_file(std::string_view bytes);
    bool flush_to_file();
    // Gives back what the text holds, then frees it; false.
    bool drop();
    void give_back();

    std::string text_;
    std::string tail_;
    std::size_t start_;
    std::size_t expected_;
    std::size_t added_ = 0;
    TextBudget* budget_;
    std::size_t held_ = 0;
    bool dropped_ = false;
    TextSpill* spill_ = nullptr;  // the file the text goes on in, once it did
};

}  // namespace quorvane
