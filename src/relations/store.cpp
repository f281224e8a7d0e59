/*
 * Reads and writes rows of the `relations` table through a connection the caller passes in. The
 * Stored specializations list the columns a record is read from and written to, and most SELECT
 * texts are assembled from that list, so a change there reaches reads, inserts and updates
 * together. Each query is bound to one company through ?1. Listing, text output and iteration
 * share one search condition and sort by name. Errors from storage are handed back to the caller,
 * and no function here opens or commits a transaction.
 */
#include "relations/store.hpp"

#include <unordered_map>
#include <utility>

#include "common/try.hpp"
#include "common/white_space.hpp"
#include "records/record_text_writer.hpp"
#include "relations/rules.hpp"
#include "storage/counted_rows.hpp"
#include "storage/counters.hpp"
#include "storage/items_text.hpp"
#include "storage/stored_record.hpp"

// A relation's columns, in the table's order.
template <>
struct quorvane::storage::Stored<quorvane::records::Relation> {
    using T = records::Relation;
    static constexpr std::string_view table = "relations";
    // The first two columns, company_id and id, identify a row; keep them at the front of the
    // tuple when adding columns.
    static constexpr std::size_t keys = 2;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("name", &T::name),
        column("contact", &T::contact),
        column("email", &T::email),
        column("telephone", &T::telephone),
        column("commerce_nr", &T::commerce_nr),
        column("tax_ident", &T::tax_ident),
        column("lang", &T::lang, relations::parse_doc_lang),
        column("street", &T::street),
        column("postal_code", &T::postal_code),
        column("city", &T::city),
        column("country", &T::country),
        column("iban", &T::iban),
        column("segment", &T::segment),
    };
};

// What a list that names many relations reads of each.
template <>
struct quorvane::storage::Stored<quorvane::relations::RelationNameAndIban> {
    using T = relations::RelationNameAndIban;
    static constexpr std::string_view table = "relations";
    // No key column is among those read: the id that goes with such a record is taken from the row
    // separately.
    static constexpr std::size_t keys = 0;
    // The order must match the start of the SELECT in relation_names_and_ibans, which reads this
    // record from column 0.
    static constexpr auto columns = std::tuple{column("name", &T::name), column("iban", &T::iban)};
};

namespace quorvane::relations {
namespace {

using records::Relation;

// `where` becomes part of the SQL as it stands, so it has to be fixed text with values left to ?1
// and ?2. It may also carry an ORDER BY, being the last thing in the statement.
std::string select_from_relations(std::string_view where) {
    return "SELECT " + storage::column_list<Relation>() + " FROM relations WHERE " + std::string(where);
}

// The relations of a search: ?1 the company, ?2 the search text (empty: all).
constexpr std::string_view search_where =
    "company_id = ?1 AND (?2 = '' OR name LIKE '%' || ?2 || '%' OR tax_ident LIKE '%' || ?2 || '%')";

// An absent search and one of white space alone both give empty text, which the condition above
// takes as no filter. The result is a view, so the text behind `search` must outlive the query.
std::string_view search_text(const std::optional<std::string>& search) {
    return search ? trim_white_space(*search) : std::string_view{};
}

}  // namespace

storage::Result<std::optional<Relation>> get_relation(storage::Connection& conn, std::string_view company_id,
                                                      std::string_view id) {
    static const std::string sql = select_from_relations("company_id = ?1 AND id = ?2");
    return storage::read_row<Relation>(conn, sql, {company_id, id});
}

storage::Result<std::vector<Relation>> list_relations(storage::Connection& conn, std::string_view company_id,
                                                      const std::optional<std::string>& search) {
    // Being static, the text is built on the first call and reused by later ones; what differs per
    // call goes in as parameters.
    static const std::string sql = select_from_relations(std::string(search_where) + " ORDER BY name");
    return storage::read_rows<Relation>(conn, sql, {company_id, search_text(search)});
}

// Uses the same statement and parameters as list_relations, so both must be changed together to
// keep giving the same rows in the same order.
storage::Result<WholeText> list_relations_text(storage::Connection& conn, std::string_view company_id,
                                               const std::optional<std::string>& search, TextBudget* budget,
                                               std::int64_t expected) {
    static const std::string sql = select_from_relations(std::string(search_where) + " ORDER BY name");
    return storage::write_items_text<Relation>(conn, sql, {company_id, search_text(search)}, expected, budget);
}

// Takes no search text, so it counts the whole company. count(*) gives a row even when nothing
// matches, which is why fetch_one fits and an empty company yields 0.
storage::Result<std::int64_t> relation_count(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(auto row, conn.fetch_one("SELECT count(*) FROM relations WHERE company_id = ?1", {company_id}));
    return row.integer(0);
}

storage::Result<void> insert_relation(storage::Connection& conn, const Relation& relation) {
    static const std::string sql = storage::insert_sql<Relation>();
    QV_CHECK(conn.execute(sql, storage::params_of(relation)));
    return {};
}

storage::Result<bool> update_relation_row(storage::Connection& conn, const Relation& relation) {
    static const std::string sql = storage::update_sql<Relation>();
    QV_TRY(auto changed, conn.execute(sql, storage::update_params_of(relation)));
    // No changed row means that the company has no relation with this id: a false result, not an
    // error.
    return changed > 0;
}

storage::Result<bool> relation_exists(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    QV_TRY(auto row,
           conn.fetch_optional("SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return row.has_value();
}

storage::Result<void> delete_relation_row(storage::Connection& conn, std::string_view company_id, std::string_view id) {
    // The number of deleted rows is not looked at, so an absent id succeeds as well.
    QV_CHECK(conn.execute("DELETE FROM relations WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

storage::Result<std::string> next_relation_id(storage::Connection& conn, std::string_view company_id) {
    // The counter is kept per company, so two companies can hand out the same id; rows stay
    // distinct through company_id.
    QV_TRY(auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::relation));
    return relations::relation_id(value);
}

// Counts first, then reads, with one condition and one parameter list for both statements, so that
// the number given to each.expect describes the rows that follow. The empty search text selects
// every relation of the company.
storage::Result<void> for_each_relation(storage::Connection& conn, std::string_view company_id,
                                        const RelationSink& each) {
    static const std::string count_sql = "SELECT count(*) FROM relations WHERE " + std::string(search_where);
    static const std::string sql = select_from_relations(std::string(search_where) + " ORDER BY name");
    return storage::for_each_counted_row(conn, count_sql, sql, {company_id, std::string_view{}}, each.expect,
                                         [&](storage::Row&& row) -> storage::Result<void> {
                                             // A row that cannot be turned into a record returns
                                             // its error here, before each.take sees it.
                                             QV_TRY(const auto relation, storage::record_from_row<Relation>(row));
                                             each.take(relation);
                                             return {};
                                         });
}

// Slot i of the result answers ids[i] and stays empty when the company has no such relation. One
// pass over the company's relations replaces a query per id.
storage::Result<std::vector<std::optional<RelationNameAndIban>>> relation_names_and_ibans(
    storage::Connection& conn, std::string_view company_id, const std::vector<std::string_view>& ids) {
    std::unordered_map<std::string_view, std::size_t> wanted;
    // try_emplace keeps the first position of a repeated id: for 000003, 000001, 000003 the map
    // holds 0 and 1, and slot 2 stays empty. The keys are views into the caller's texts.
    for (std::size_t i = 0; i < ids.size(); ++i) wanted.try_emplace(ids[i], i);
    // Sized beforehand because rows arrive in no set order and each is stored straight at its
    // position.
    std::vector<std::optional<RelationNameAndIban>> found(ids.size());
    QV_CHECK(conn.for_each_live_row("SELECT name, iban, id FROM relations WHERE company_id = ?1", {company_id},
                                    [&](const storage::LiveRow& row) -> storage::Result<void> {
                                        const auto id = row.text_view(2);
                                        // A null id is treated like one that was not asked for,
                                        // and its row is skipped.
                                        const auto at = id ? wanted.find(*id) : wanted.end();
                                        if (at == wanted.end()) return {};
                                        QV_TRY(found[at->second],
                                               storage::record_from_row<RelationNameAndIban>(row, 0, *id));
                                        return {};
                                    }));
    return found;
}

storage::Result<std::optional<std::string>> relation_name(storage::Connection& conn, std::string_view company_id,
                                                          std::string_view id) {
    return storage::read_value<std::string>(conn, "SELECT name FROM relations WHERE company_id = ?1 AND id = ?2",
                                            {company_id, id}, "relations", "name", id);
}

}  // namespace quorvane::relations
