#include "relations/store.hpp"

#include <utility>

#include "common/white_space.hpp"
#include "records/enumeration.hpp"
#include "relations/rules.hpp"
#include "storage/counters.hpp"
#include "storage/pool.hpp"

namespace quorvane::relations {
namespace {

using records::Relation;

constexpr std::string_view columns =
    "company_id, id, name, contact, email, telephone, commerce_nr, tax_ident, lang, street, postal_code, city, "
    "country, iban, segment";

// Column positions of `columns`.
namespace col {
enum : std::size_t {
    company_id,
    id,
    name,
    contact,
    email,
    telephone,
    commerce_nr,
    tax_ident,
    lang,
    street,
    postal_code,
    city,
    country,
    iban,
    segment,
};
}  // namespace col

std::string select_from_relations(std::string_view where) {
    return "SELECT " + std::string(columns) + " FROM relations WHERE " + std::string(where);
}

Relation relation_from_row(const storage::Row& row) {
    return Relation{
        .company_id = row.text(col::company_id),
        .id = row.text(col::id),
        .name = row.text(col::name),
        .contact = row.opt_text(col::contact),
        .email = row.opt_text(col::email),
        .telephone = row.opt_text(col::telephone),
        .commerce_nr = row.opt_text(col::commerce_nr),
        .tax_ident = row.opt_text(col::tax_ident),
        .lang = relations::parse_doc_lang(row.text(col::lang)),
        .street = row.text(col::street),
        .postal_code = row.text(col::postal_code),
        .city = row.text(col::city),
        .country = row.text(col::country),
        .iban = row.opt_text(col::iban),
        .segment = row.text(col::segment),
    };
}

// ?3 ... ?15: the columns after company and id, in the order of `columns`.
storage::Params relation_params(const Relation& r) {
    return {r.company_id,  r.id,          r.name,
            r.contact,     r.email,       r.telephone,
            r.commerce_nr, r.tax_ident,   records::enum_text(r.lang),
            r.street,      r.postal_code, r.city,
            r.country,     r.iban,        r.segment};
}

}  // namespace

// The pool forms capture by reference: their parameters live in the coroutine
// frame until the job has answered (see counters.cpp).

storage::Result<std::optional<Relation>> fetch_relation(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    static const std::string sql = select_from_relations("company_id = ?1 AND id = ?2");
    auto row = conn.fetch_optional(sql, {company_id, id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Relation>();
    return relation_from_row(**row);
}

boost::asio::awaitable<storage::Result<std::optional<Relation>>> fetch_relation(storage::Pool& pool, std::string company_id,
                                                                       std::string id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return fetch_relation(conn, company_id, id); });
}

storage::Result<std::vector<Relation>> query_relations(storage::Connection& conn, std::string_view company_id,
                                              const std::optional<std::string>& search) {
    static const std::string sql = select_from_relations(
        "company_id = ?1 AND (?2 = '' OR name LIKE '%' || ?2 || '%' OR tax_ident LIKE '%' || ?2 || '%') "
        "ORDER BY name");
    const std::string_view text = search ? trim_white_space(*search) : std::string_view{};
    auto rows = conn.fetch_all(sql, {company_id, text});
    if (!rows) return std::unexpected(rows.error());
    std::vector<Relation> found;
    found.reserve(rows->size());
    for (const auto& row : *rows) found.push_back(relation_from_row(row));
    return found;
}

boost::asio::awaitable<storage::Result<std::vector<Relation>>> query_relations(storage::Pool& pool, std::string company_id,
                                                                      std::optional<std::string> search) {
    co_return co_await pool.run([&](storage::Connection& conn) { return query_relations(conn, company_id, search); });
}

storage::Result<void> insert_relation(storage::Connection& conn, const Relation& relation) {
    static const std::string sql = "INSERT INTO relations (" + std::string(columns) +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
    auto done = conn.execute(sql, relation_params(relation));
    if (!done) return std::unexpected(done.error());
    return {};
}

boost::asio::awaitable<storage::Result<void>> insert_relation(storage::Pool& pool, Relation relation) {
    co_return co_await pool.run([&](storage::Connection& conn) { return insert_relation(conn, relation); });
}

boost::asio::awaitable<storage::Result<bool>> insert_relation_if_free(storage::Pool& pool, Relation relation) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<bool> {
        auto taken = relation_exists(conn, relation.company_id, relation.id);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return false;
        if (auto done = insert_relation(conn, relation); !done) return std::unexpected(done.error());
        return true;
    });
}

storage::Result<bool> update_relation_row(storage::Connection& conn, const Relation& relation) {
    auto changed = conn.execute(
        "UPDATE relations SET name = ?3, contact = ?4, email = ?5, telephone = ?6, commerce_nr = ?7, "
        "tax_ident = ?8, lang = ?9, street = ?10, postal_code = ?11, city = ?12, country = ?13, iban = ?14, "
        "segment = ?15 WHERE company_id = ?1 AND id = ?2",
        relation_params(relation));
    if (!changed) return std::unexpected(changed.error());
    return *changed > 0;
}

boost::asio::awaitable<storage::Result<bool>> update_relation_row(storage::Pool& pool, Relation relation) {
    co_return co_await pool.run([&](storage::Connection& conn) { return update_relation_row(conn, relation); });
}

storage::Result<bool> relation_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto row = conn.fetch_optional("SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id});
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

storage::Result<bool> relation_in_use(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto row = conn.fetch_optional(
        "SELECT 1 FROM invoices WHERE company_id = ?1 AND relation_id = ?2 "
        "UNION ALL SELECT 1 FROM recurring_templates WHERE company_id = ?1 AND relation_id = ?2 LIMIT 1",
        {company_id, id});
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

storage::Result<void> delete_relation_row(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    auto done = conn.execute("DELETE FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id});
    if (!done) return std::unexpected(done.error());
    return {};
}

boost::asio::awaitable<storage::Result<RelationDelete>> delete_relation_unless_used(storage::Pool& pool, std::string company_id,
                                                                           std::string id) {
    co_return co_await pool.transaction([&](storage::Connection& conn) -> storage::Result<RelationDelete> {
        auto used = relation_in_use(conn, company_id, id);
        if (!used) return std::unexpected(used.error());
        if (*used) return RelationDelete::in_use;
        if (auto done = delete_relation_row(conn, company_id, id); !done) return std::unexpected(done.error());
        return RelationDelete::deleted;
    });
}

storage::Result<std::string> next_relation_id(storage::Connection& conn, std::string_view company_id) {
    auto value = storage::next_sequence_value(conn, company_id, storage::counter_names::relation);
    if (!value) return std::unexpected(value.error());
    return relations::relation_id(*value);
}

boost::asio::awaitable<storage::Result<std::string>> next_relation_id(storage::Pool& pool, std::string company_id) {
    co_return co_await pool.transaction([&](storage::Connection& conn) { return next_relation_id(conn, company_id); });
}

}  // namespace quorvane::relations
