// The writer's group commit (see pool_write_group.hpp).
#include "storage/pool_write_group.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::storage {
namespace {

using Clock = std::chrono::steady_clock;

// A job of the group: its writes stand in the open transaction unless `refused`
// says why they were undone by the pool (the job's own failure is in its result).
struct Member {
    Pool::WriteJob job;
    std::optional<StorageError> refused;
};

// What undid the whole transaction under the group's jobs (SQLite ends it by itself
// after a full disk, an I/O error or a lack of memory in a statement).
StorageError transaction_lost(Connection& conn) {
    return {StorageError::Kind::other, std::string("the transaction was rolled back: ") + sqlite3_errmsg(conn.handle()),
            sqlite3_extended_errcode(conn.handle())};
}

bool in_transaction(Connection& conn) { return sqlite3_get_autocommit(conn.handle()) == 0; }

// Runs `member` inside a savepoint. Returns an error only when the group's
// transaction cannot go on; a failure of the job alone is undone to its savepoint.
std::optional<StorageError> run_member(Connection& conn, Member& member) {
    if (auto opened = conn.savepoint(); !opened) {
        member.refused = opened.error();
        return in_transaction(conn) ? std::nullopt : std::optional(opened.error());
    }
    bool wrote = member.job.work(conn);
    if (!in_transaction(conn)) return transaction_lost(conn);
    if (wrote) {
        auto released = conn.release_savepoint();
        if (released) return std::nullopt;
        member.refused = released.error();
    }
    if (auto undone = conn.rollback_to_savepoint(); !undone) return undone.error();
    if (auto released = conn.release_savepoint(); !released) return released.error();
    return std::nullopt;
}

void answer_all(std::vector<Member>& members, const StorageError* error) {
    for (auto& member : members) {
        const StorageError* answer = error ? error : (member.refused ? &*member.refused : nullptr);
        member.job.answer(answer);
    }
}

// Ends the group: one COMMIT, then the answers.
void commit_group(Connection& conn, std::vector<Member>& members) {
    if (auto committed = conn.commit(); !committed) {
        (void)conn.rollback();
        answer_all(members, &committed.error());
        return;
    }
    answer_all(members, nullptr);
}

}  // namespace

void run_write_group(Connection& conn, Pool::WriteJob first, const std::function<std::optional<Pool::WriteJob>()>& next,
                     WriteGroupBounds bounds) {
    const auto started = Clock::now();
    std::vector<Member> members;
    members.push_back({std::move(first), std::nullopt});
    for (;;) {
        if (auto broken = run_member(conn, members.back())) {
            if (in_transaction(conn)) (void)conn.rollback();
            answer_all(members, &*broken);
            return;
        }
        if (members.size() >= bounds.jobs || Clock::now() - started >= bounds.work) break;
        auto job = next();
        if (!job) break;
        members.push_back({std::move(*job), std::nullopt});
    }
    commit_group(conn, members);
}

}  // namespace quorvane::storage
