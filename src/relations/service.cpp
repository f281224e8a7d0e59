#include "relations/service.hpp"

#include <utility>

#include "common/try.hpp"
#include "relations/rules.hpp"
#include "relations/store.hpp"
#include "storage/pool.hpp"

namespace quorvane::relations {
namespace {

using boost::asio::awaitable;
using http::ApiResult;
using records::Relation;
using storage::Connection;

// The record name that not-found and already-exists errors carry.
constexpr std::string_view entity = records::Record<Relation>::name;

ApiResult<void> check_relation(const Relation& relation) {
    if (auto valid = validate_relation(relation); !valid)
        return std::unexpected(http::validation_error(std::string(valid.error())));
    return {};
}

// A relation that brings its own id is stored once.
ApiResult<std::string> insert_own_id(Connection& conn, const Relation& relation) {
    QV_TRY(bool taken, relation_row_exists(conn, relation.company_id, relation.id));
    if (taken) return std::unexpected(http::already_exists(std::string(entity), relation.id));
    QV_CHECK(insert_relation(conn, relation));
    return relation.id;
}

}  // namespace

// The pool jobs capture by reference: the parameters live in the coroutine frame
// until the job has answered (see storage/pool.hpp).

storage::Result<bool> relation_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    return relation_row_exists(conn, company_id, id);
}

awaitable<ApiResult<std::optional<Relation>>> get_relation(storage::Pool& pool, std::string company_id,
                                                           std::string id) {
    co_return co_await pool.read(
        [&](Connection& conn) -> ApiResult<std::optional<Relation>> { return fetch_relation(conn, company_id, id); });
}

awaitable<ApiResult<std::vector<Relation>>> list_relations(storage::Pool& pool, std::string company_id,
                                                           std::optional<std::string> search) {
    co_return co_await pool.read([&](Connection& conn) -> ApiResult<std::vector<Relation>> {
        return query_relations(conn, company_id, search);
    });
}

awaitable<ApiResult<std::string>> list_relations_text(storage::Pool& pool, std::string company_id,
                                                      std::optional<std::string> search, TextBudget* budget) {
    QV_CO_TRY(const auto rows, co_await relation_count(pool, company_id));
    QV_CO_TRY(auto body, co_await pool.list_read(rows, [&](Connection& conn) {
        return write_relations_text(conn, company_id, search, budget);
    }));
    co_return std::move(body);
}

awaitable<ApiResult<std::int64_t>> relation_count(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.read([&](Connection& conn) -> ApiResult<std::int64_t> {
        return count_relations(conn, company_id);
    });
}

awaitable<ApiResult<std::string>> create_relation(storage::Pool& pool, Relation relation) {
    QV_CO_CHECK(check_relation(relation));
    if (has_own_id(relation.id)) {
        // The check and the insert share one transaction.
        co_return co_await pool.transaction([&](Connection& conn) { return insert_own_id(conn, relation); });
    }
    // The counter value is drawn first and stays drawn: an insert that fails
    // afterwards leaves a gap, never a number that is handed out twice. Both share
    // one turn of the writer; the insert runs in a savepoint of its own.
    QV_CO_TRY(auto inserted, co_await pool.transaction([&](Connection& conn) -> ApiResult<storage::Result<void>> {
        QV_TRY(relation.id, next_relation_id(conn, relation.company_id));
        return storage::in_own_savepoint(conn, [&] { return insert_relation(conn, relation); });
    }));
    QV_CO_CHECK(inserted);
    co_return relation.id;
}

ApiResult<std::string> create_relation_in(Connection& conn, Relation relation) {
    QV_CHECK(check_relation(relation));
    if (has_own_id(relation.id)) return insert_own_id(conn, relation);
    QV_TRY(relation.id, next_relation_id(conn, relation.company_id));
    QV_CHECK(insert_relation(conn, relation));
    return relation.id;
}

awaitable<ApiResult<void>> update_relation(storage::Pool& pool, Relation relation) {
    QV_CO_CHECK(check_relation(relation));
    QV_CO_TRY(bool changed,
              co_await pool.transaction([&](Connection& conn) { return update_relation_row(conn, relation); }));
    if (!changed) co_return std::unexpected(http::not_found(std::string(entity), relation.id));
    co_return ApiResult<void>();
}

awaitable<ApiResult<RelationDelete>> delete_relation(storage::Pool& pool, std::string company_id, std::string id,
                                                     RelationUseChecks use_checks) {
    // The in-use checks and the delete share one transaction: a document that names
    // the relation cannot slip in between them.
    co_return co_await pool.transaction([&](Connection& conn) -> ApiResult<RelationDelete> {
        for (const auto& check : use_checks) {
            QV_TRY(bool used, check(conn, company_id, id));
            if (used) return RelationDelete::in_use;
        }
        QV_CHECK(delete_relation_row(conn, company_id, id));
        return RelationDelete::deleted;
    });
}

storage::Result<void> for_each_relation(Connection& conn, std::string_view company_id, const RelationSink& each) {
    return each_relation_row(conn, company_id, each.expect, each.take);
}

storage::Result<std::vector<std::optional<RelationNameAndIban>>> relation_names_and_ibans(
    Connection& conn, std::string_view company_id, const std::vector<std::string_view>& ids) {
    return fetch_relation_names_and_ibans(conn, company_id, ids);
}

storage::Result<std::optional<std::string>> relation_name(Connection& conn, std::string_view company_id,
                                                          std::string_view id) {
    return fetch_relation_name(conn, company_id, id);
}

}  // namespace quorvane::relations
