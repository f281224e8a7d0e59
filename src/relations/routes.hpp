#pragma once
// Relations (customers) of a company: the service operations that other areas
// call directly, and the routes under /api/v1/relations.
//
//   GET    /api/v1/relations?company_id=&search=     {"items":[...]}
//   POST   /api/v1/relations                         {"id":"000001","status":"created"}
//   GET    /api/v1/relations/:id                     the relation
//   PUT    /api/v1/relations/:id                     {"id":...,"status":"updated"}
//   DELETE /api/v1/relations/:id                     {"id":...,"status":"deleted"}, or 409
//                                                    "error.relation.in_use"
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "http/api_error.hpp"
#include "http/router.hpp"
#include "records/relation_records.hpp"
#include "relations/store.hpp"

namespace quorvane::storage {
class Pool;
}

namespace quorvane::relations {

http::Router routes();

// The relation of the company, or none for an id it does not have.
boost::asio::awaitable<std::expected<std::optional<records::Relation>, http::ApiError>> get_relation(storage::Pool& pool,
                                                                                               std::string company_id,
                                                                                               std::string id);

// The company's relations that match the search (name or tax identifier), by name.
boost::asio::awaitable<std::expected<std::vector<records::Relation>, http::ApiError>> list_relations(
    storage::Pool& pool, std::string company_id, std::optional<std::string> search);

// Stores a valid relation of `relation.company_id` and answers its id: its own
// id when it brings one (AlreadyExists when the company has it), else the next
// number of the company's counter.
boost::asio::awaitable<std::expected<std::string, http::ApiError>> create_relation(storage::Pool& pool,
                                                                             records::Relation relation);

// Overwrites every field but company and id of the relation they name;
// Validation for a blank name, NotFound when no row was changed.
boost::asio::awaitable<std::expected<void, http::ApiError>> update_relation(storage::Pool& pool, records::Relation relation);

// Deletes the relation unless a document or a recurring template names it.
boost::asio::awaitable<std::expected<relations::RelationDelete, http::ApiError>> delete_relation(storage::Pool& pool,
                                                                                         std::string company_id,
                                                                                         std::string id);

}  // namespace quorvane::relations
