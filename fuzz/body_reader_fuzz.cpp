// Feeds arbitrary bytes to the request-body reader for a few record shapes and
// checks what must hold for every input:
//   - reading never crashes and every refusal is a 400 or 422 with a position;
//   - a text the reader takes as one whole JSON value is also JSON to
//     nlohmann's parser, with the same value, and the reverse (apart from the
//     nesting allowance, a byte-order mark and a NUL byte ending the text,
//     which only nlohmann accepts);
//   - writing a value read as any JSON value and reading the text back gives
//     the same value;
//   - a record read from the body, written by the record writer and read
//     again, is the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enumerations.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"
#include "records/query_reader.hpp"
#include "records/query_records.hpp"

namespace quorvane::records {

struct FuzzLine {
    std::int64_t line_nr = 0;
    LineType line_type = LineType::item;
    std::string description;
    std::optional<std::string> unit;
    VatTreatment vat = VatTreatment::standard;
    std::uint8_t score = 0;

    bool operator==(const FuzzLine&) const = default;
};
template <>
struct Record<FuzzLine> {
    static constexpr std::string_view name = "FuzzLine";
    static constexpr auto members = std::tuple{
        required("line_nr", &FuzzLine::line_nr),   defaulted("line_type", &FuzzLine::line_type, LineType::item),
        required("description", &FuzzLine::description), optional("unit", &FuzzLine::unit),
        required("vat", &FuzzLine::vat),           defaulted("score", &FuzzLine::score),
    };
};

struct FuzzDocument {
    std::string company_id;
    DocKind kind = DocKind::invoice;
    std::optional<std::string> number;
    Date issue_date;
    std::optional<Date> due_date;
    Decimal amount;
    std::vector<FuzzLine> lines;
    std::vector<std::string> ids;
    nlohmann::json config;
    bool active = true;
    std::string register_;

    bool operator==(const FuzzDocument&) const = default;
};
template <>
struct Record<FuzzDocument> {
    static constexpr std::string_view name = "FuzzDocument";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &FuzzDocument::company_id, ""),
        defaulted("kind", &FuzzDocument::kind, DocKind::invoice),
        optional("number", &FuzzDocument::number, ArrayEnd::needs_element),
        required("issue_date", &FuzzDocument::issue_date),
        optional("due_date", &FuzzDocument::due_date),
        defaulted("amount", &FuzzDocument::amount),
        required("lines", &FuzzDocument::lines),
        defaulted("ids", &FuzzDocument::ids),
        defaulted("config", &FuzzDocument::config),
        defaulted("active", &FuzzDocument::active, true),
        defaulted("register", &FuzzDocument::register_, "R"),
    };
};

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

template <typename T>
std::optional<T> read_as(std::string_view body) {
    auto read = read_json_text<T>(body);
    if (read) return std::move(*read);
    const RequestRefusal& refusal = read.error();
    check(refusal.status() == 400 || refusal.status() == 422);
    check(refusal.text.find(" at line ") != std::string::npos);
    check(refusal.log_text.find(" at line ") != std::string::npos);
    return std::nullopt;
}

template <typename T>
void check_written_reads_back(const T& record) {
    auto again = read_json_text<T>(to_json_text(to_json(record)));
    check(again.has_value() && *again == record);
}

void compare_with_nlohmann(std::string_view text) {
    auto ours = read_json_value<nlohmann::json>(text, TrailingBytes::refused);
    const nlohmann::json theirs = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (ours) {
        check(!theirs.is_discarded());
        check(*ours == theirs);
        const std::string written = to_json_text(*ours);
        auto again = read_json_value<nlohmann::json>(written, TrailingBytes::refused);
        check(again.has_value() && *again == *ours);
        check(to_json_text(*again) == written);
        return;
    }
    const bool nesting = ours.error().message == "recursion limit exceeded";
    const bool bom = text.starts_with("\xEF\xBB\xBF");
    const bool nul = text.find('\0') != std::string_view::npos;  // nlohmann stops reading there
    check(theirs.is_discarded() || nesting || bom || nul);
}

}  // namespace
}  // namespace quorvane::records

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane::records;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto document = read_as<FuzzDocument>(body)) check_written_reads_back(*document);
    if (auto lines = read_as<std::vector<FuzzLine>>(body)) check_written_reads_back(*lines);
    compare_with_nlohmann(body);
    auto query = read_query<DashboardQuery>(body);
    if (!query) check(query.error().status() == 400);
    return 0;
}
