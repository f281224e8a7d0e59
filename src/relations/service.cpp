/*
 * Creates, updates and deletes relations by combining the rules with the store's row functions on
 * the caller's connection. Creating and updating validate first, so a blank name is refused before
 * the database is touched.
 */
#include "relations/service.hpp"

#include <utility>

#include "common/try.hpp"
#include "relations/rules.hpp"
#include "relations/store.hpp"

namespace quorvane::relations {
namespace {

using http::ApiResult;
using records::Relation;
using storage::Connection;

// The record name that not-found and already-exists errors carry.
constexpr std::string_view entity = records::Record<Relation>::name;

// Turns the bare message key of the rule into the validation error that the API answers with.
ApiResult<void> check_relation(const Relation& relation) {
    if (auto valid = validate_relation(relation); !valid)
        return std::unexpected(http::validation_error(std::string(valid.error())));
    return {};
}

}  // namespace

storage::StandingWrites<std::string, http::ApiError> create_relation(Connection& conn, Relation relation) {
    QV_CHECK(check_relation(relation));
    if (has_own_id(relation.id)) {
        // An id brought along is checked first, so that a duplicate gives an already-exists error
        // rather than a failed insert.
        QV_TRY(bool taken, relation_exists(conn, relation.company_id, relation.id));
        if (taken) return std::unexpected(http::already_exists(std::string(entity), relation.id));
    } else {
        // Drawn first: the insert is one statement, so when it fails it leaves
        // the drawn number alone, and nothing else.
        QV_TRY(relation.id, next_relation_id(conn, relation.company_id));
    }
    QV_CHECK(insert_relation(conn, relation));
    return relation.id;
}

ApiResult<void> update_relation(Connection& conn, Relation relation) {
    QV_CHECK(check_relation(relation));
    // The changed flag stands in for a separate existence check.
    QV_TRY(bool changed, update_relation_row(conn, relation));
    if (!changed) return std::unexpected(http::not_found(std::string(entity), relation.id));
    return {};
}

ApiResult<RelationDelete> delete_relation(Connection& conn, std::string_view company_id, std::string_view id,
                                          const RelationUseChecks& use_checks) {
    // A check that fails ends the deletion with its error, so the row goes only after every check
    // has answered no; with no checks it is deleted at once.
    for (const auto& check : use_checks) {
        QV_TRY(bool used, check(conn, company_id, id));
        if (used) return RelationDelete::in_use;
    }
    QV_CHECK(delete_relation_row(conn, company_id, id));
    return RelationDelete::deleted;
}

}  // namespace quorvane::relations
