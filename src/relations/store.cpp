#include "relations/store.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "records/enumeration.hpp"
#include "records/record_text_writer.hpp"
#include "relations/rules.hpp"
#include "storage/counters.hpp"
#include "storage/counted_rows.hpp"
#include "storage/items_text.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::relations {
namespace {

using records::Relation;

// Every column the record holds, in the order of the SELECTs, the INSERT and
// relation_params.
constexpr std::string_view columns =
    "company_id, id, name, contact, email, telephone, commerce_nr, tax_ident, lang, street, postal_code, city, "
    "country, iban, segment";

std::string select_from_relations(std::string_view where) {
    return "SELECT " + std::string(columns) + " FROM relations WHERE " + std::string(where);
}

storage::Result<Relation> relation_from_row(const storage::Row& row) {
    storage::RowReader read(row, "relations");
    Relation relation;
    relation.company_id = read.text("company_id");
    relation.id = read.text("id");
    relation.name = read.text("name");
    relation.contact = read.opt_text("contact");
    relation.email = read.opt_text("email");
    relation.telephone = read.opt_text("telephone");
    relation.commerce_nr = read.opt_text("commerce_nr");
    relation.tax_ident = read.opt_text("tax_ident");
    relation.lang = relations::parse_doc_lang(read.text("lang"));
    relation.street = read.text("street");
    relation.postal_code = read.text("postal_code");
    relation.city = read.text("city");
    relation.country = read.text("country");
    relation.iban = read.opt_text("iban");
    relation.segment = read.text("segment");
    QV_CHECK(read.status());
    return relation;
}

// ?1 ... ?15 in the order of `columns`.
storage::Params relation_params(const Relation& r) {
    return {r.company_id,  r.id,          r.name,
            r.contact,     r.email,       r.telephone,
            r.commerce_nr, r.tax_ident,   records::enum_text(r.lang),
            r.street,      r.postal_code, r.city,
            r.country,     r.iban,        r.segment};
}

// The relations of a search: ?1 the company, ?2 the search text (empty: all).
constexpr std::string_view search_where =
    "company_id = ?1 AND (?2 = '' OR name LIKE '%' || ?2 || '%' OR tax_ident LIKE '%' || ?2 || '%')";

std::string_view search_text(const std::optional<std::string>& search) {
    return search ? trim_white_space(*search) : std::string_view{};
}

}  // namespace

storage::Result<std::optional<Relation>> fetch_relation(storage::Connection& conn, std::string_view company_id,
                                                        std::string_view id) {
    static const std::string sql = select_from_relations("company_id = ?1 AND id = ?2");
    QV_TRY(auto row, conn.fetch_optional(sql, {company_id, id}));
    if (!row) return std::optional<Relation>();
    QV_TRY(auto relation, relation_from_row(*row));
    return relation;
}

storage::Result<std::vector<Relation>> query_relations(storage::Connection& conn, std::string_view company_id,
                                                       const std::optional<std::string>& search) {
    static const std::string sql = select_from_relations(std::string(search_where) + " ORDER BY name");
    QV_TRY(auto rows, conn.fetch_all(sql, {company_id, search_text(search)}));
    std::vector<Relation> found;
    found.reserve(rows.size());
    for (const auto& row : rows) {
        QV_TRY(auto relation, relation_from_row(row));
        found.push_back(std::move(relation));
    }
    return found;
}

storage::Result<std::string> write_relations_text(storage::Connection& conn, std::string_view company_id,
                                                  const std::optional<std::string>& search, TextBudget* budget) {
    static const std::string count_sql = "SELECT count(*) FROM relations WHERE " + std::string(search_where);
    static const std::string sql = select_from_relations(std::string(search_where) + " ORDER BY name");
    return storage::write_items_text(conn, count_sql, sql, {company_id, search_text(search)},
                                     [](const storage::Row& row) { return relation_from_row(row); }, budget);
}

storage::Result<std::int64_t> count_relations(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto row, conn.fetch_one("SELECT count(*) FROM relations WHERE company_id = ?1", {company_id}));
    return row.integer(0);
}

storage::Result<void> insert_relation(storage::Connection& conn, const Relation& relation) {
    static const std::string sql = "INSERT INTO relations (" + std::string(columns) +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
    QV_CHECK(conn.execute(sql, relation_params(relation)));
    return {};
}

storage::Result<bool> update_relation_row(storage::Connection& conn, const Relation& relation) {
    QV_TRY(auto changed,
           conn.execute("UPDATE relations SET name = ?3, contact = ?4, email = ?5, telephone = ?6, commerce_nr = ?7, "
                        "tax_ident = ?8, lang = ?9, street = ?10, postal_code = ?11, city = ?12, country = ?13, "
                        "iban = ?14, segment = ?15 WHERE company_id = ?1 AND id = ?2",
                        relation_params(relation)));
    return changed > 0;
}

storage::Result<bool> relation_row_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(auto row,
           conn.fetch_optional("SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return row.has_value();
}

storage::Result<void> delete_relation_row(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

storage::Result<std::string> next_relation_id(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::relation));
    return relations::relation_id(value);
}

storage::Result<void> each_relation_row(storage::Connection& conn, std::string_view company_id,
                                        const std::function<void(std::size_t)>& expect,
                                        const std::function<void(const Relation&)>& take) {
    static const std::string count_sql = "SELECT count(*) FROM relations WHERE " + std::string(search_where);
    static const std::string sql = select_from_relations(std::string(search_where) + " ORDER BY name");
    return storage::for_each_counted_row(conn, count_sql, sql, {company_id, std::string_view{}}, expect,
                                         [&](storage::Row&& row) -> storage::Result<void> {
                                             QV_TRY(const auto relation, relation_from_row(row));
                                             take(relation);
                                             return {};
                                         });
}

storage::Result<std::vector<std::optional<RelationNameAndIban>>> fetch_relation_names_and_ibans(
    storage::Connection& conn, std::string_view company_id, const std::vector<std::string_view>& ids) {
    std::unordered_map<std::string_view, std::size_t> wanted;
    for (std::size_t i = 0; i < ids.size(); ++i) wanted.try_emplace(ids[i], i);
    std::vector<std::optional<RelationNameAndIban>> found(ids.size());
    QV_CHECK(conn.for_each_row("SELECT id, name, iban FROM relations WHERE company_id = ?1", {company_id},
                               [&](storage::Row&& row) -> storage::Result<void> {
                                   // An id that is no text is no id a document can name.
                                   const auto* id = std::get_if<std::string>(&row.at(0));
                                   const auto at = id ? wanted.find(*id) : wanted.end();
                                   if (at == wanted.end()) return {};
                                   storage::RowReader read(row, "relations");
                                   (void)read.text("id");
                                   RelationNameAndIban relation{read.text("name"), read.opt_text("iban")};
                                   QV_CHECK(read.status());
                                   found[at->second] = std::move(relation);
                                   return {};
                               }));
    return found;
}

storage::Result<std::optional<std::string>> fetch_relation_name(storage::Connection& conn, std::string_view company_id,
                                                                std::string_view id) {
    QV_TRY(auto row, conn.fetch_optional("SELECT name FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    if (!row) return std::optional<std::string>{};
    storage::RowReader read(*row, "relations");
    std::string name = read.text("name");
    QV_CHECK(read.status());
    return std::optional<std::string>{std::move(name)};
}

}  // namespace quorvane::relations
