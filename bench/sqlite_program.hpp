#pragma once
// What the reference programs share: an SQLite connection with the server's
// pragmas and a prepared statement that is reset after every run. A failure
// ends the program with its message.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include <fmt/format.h>

namespace bench {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "reference: %s\n", what.c_str());
    std::exit(1);
}

class Database {
public:
    explicit Database(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail(fmt::format("cannot open {}", path));
        sqlite3_busy_timeout(db_, 10'000);
        exec("PRAGMA foreign_keys = ON");
        exec("PRAGMA journal_mode = WAL");
    }
    ~Database() { sqlite3_close_v2(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
    }
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement, reset after every run.
class Statement {
public:
    Statement(Database& db, const char* sql) : db_(db.handle()) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(db_));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& text(int index, std::string_view value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& text_or_null(int index, const char* value) {
        if (value) return text(index, value);
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    Statement& integer(int index, sqlite3_int64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // The next row; false at the end (then the statement is reset).
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return false;
    }
    std::string_view column_text(int index) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
    }
    bool column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
    sqlite3_int64 column_integer(int index) const { return sqlite3_column_int64(stmt_, index); }

    // Steps to the end; the first column of the last row (0 when there is none).
    sqlite3_int64 run() {
        sqlite3_int64 first = 0;
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) first = sqlite3_column_int64(stmt_, 0);
        if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return first;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace bench
