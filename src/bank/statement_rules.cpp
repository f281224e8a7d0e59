/*
 * Derives a repeatable reference for a statement line from a hash of its own fields.
 * SyntheticRefs::next counts equal lines and synthetic_bank_ref formats the hash; both build on
 * the message of ref_message. The references serve to recognise lines already stored, so a change
 * to the message, the hash or the format would make lines imported before look new.
 */
#include "bank/statement_rules.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>

namespace quorvane::bank {
namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // One compression round per word: the "1" of SipHash-1-3.
    void compress(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

// Takes at most 8 bytes, as more would shift past the word. The cast keeps a byte above 0x7F from
// spreading its sign into the higher bits. "ab" gives 0x6261.
std::uint64_t little_endian_word(std::string_view bytes) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return word;
}

// The closing byte keeps the fields apart: without it "ab", "c" and "a", "bc" would give one
// message. UTF-8 text never contains 0xFF.
std::string ref_message(std::string_view account, Date booked_on, const Decimal& amount, std::string_view description) {
    const std::string date = format_date(booked_on);
    const std::string amount_text = amount.to_string();
    const std::string_view parts[] = {account, date, amount_text, description};
    std::string message;
    for (std::string_view part : parts) {
        message.append(part);
        message.push_back(static_cast<char>(0xFF));
    }
    return message;
}

}  // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
    SipState state;
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) state.compress(little_endian_word(bytes.substr(at, 8)));
    // The last word holds the 0 to 7 bytes left over and, in its top byte, the low byte of the
    // length: 20 bytes make two whole words and a tail of 4. It is compressed even when nothing is
    // left over.
    state.compress(little_endian_word(bytes.substr(whole)) | (std::uint64_t{bytes.size() & 0xFF} << 56));
    state.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::string synthetic_bank_ref(std::string_view account, Date booked_on, const Decimal& amount,
                               std::string_view description) {
    return fmt::format("syn-{:016x}", siphash13_zero_key(ref_message(account, booked_on, amount, description)));
}

// The count is kept under the unchanged description, so three equal lines "Rent" hash "Rent",
// "Rent#2" and "Rent#3". One object must serve the whole statement, or the count restarts and
// equal lines share a reference.
std::string SyntheticRefs::next(Date booked_on, const Decimal& amount, std::string_view description) {
    const int occurrence = ++seen_[ref_message(account_, booked_on, amount, description)];
    if (occurrence == 1) return synthetic_bank_ref(account_, booked_on, amount, description);
    return synthetic_bank_ref(account_, booked_on, amount, fmt::format("{}#{}", description, occurrence));
}

bool is_not_provided(std::string_view text) {
    constexpr std::string_view word = "NOTPROVIDED";
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

std::size_t reading_bytes(std::string_view text) { return 16 * text.size(); }

}  // namespace quorvane::bank
