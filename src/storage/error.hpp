#pragma once
#include <expected>
#include <string>
#include <utility>

#include "common/text_room.hpp"

namespace quorvane::storage {

// A failed database operation. `kind` lets callers tell the pool's time-out and
// constraint violations apart from other failures; `message` is for the log only.
// `write_in_read`: a statement that would change the database, refused before it
// ran because its connection was serving a read (see Pool::transaction).
// `no_turn`: a read of a whole list that found no turn of the bulk readers within
// the acquire timeout (see Pool::bulk_read); the server is busy, nothing failed.
// `no_room`: a reply written as its rows are read found no room in the replies'
// budget for its text (common/text_room.hpp); the server is busy, nothing failed.
struct StorageError {
    enum class Kind {
        pool_timeout,
        busy,
        constraint,
        not_found,
        decode,
        invalid_url,
        open,
        write_in_read,
        no_turn,
        no_room,
        other
    };
    Kind kind = Kind::other;
    std::string message;
    int sqlite_code = 0;
};

template <typename T>
using Result = std::expected<T, StorageError>;

inline std::unexpected<StorageError> storage_error(StorageError::Kind kind, std::string message, int code = 0) {
    return std::unexpected(StorageError{kind, std::move(message), code});
}

// The failure of a reply's text that its budget had no room for.
inline std::unexpected<StorageError> no_room_for_reply() {
    return storage_error(StorageError::Kind::no_room, "no room in the replies' budget for the reply being written");
}

// A reply's text finished whole, or no_room_for_reply() for one refused.
inline Result<WholeText> whole_reply(std::expected<WholeText, TextRefused> finished) {
    if (!finished) return no_room_for_reply();
    return std::move(*finished);
}

}  // namespace quorvane::storage
