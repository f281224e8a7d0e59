// The error keys held three ways to each other: the code under src/ names a key
// only through the catalogue (never as a literal), every catalogue key stands
// once in it, and docs/api.md's "Error keys" table lists exactly the catalogue's
// keys with the catalogue's status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api_page.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::api {
namespace {

namespace fs = std::filesystem;

const fs::path source_root = fs::path(QUORVANE_SOURCE_DIR) / "src";
const fs::path catalogue_file = source_root / "records" / "error_catalogue.hpp";

// The string literals of one line of C++ that stand before any `//` comment.
std::vector<std::string> code_literals(const std::string& line) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c != '"' && c != '\'') continue;
        std::size_t end = i + 1;
        while (end < line.size() && line[end] != c) end += line[end] == '\\' ? 2 : 1;
        if (c == '"') found.push_back(line.substr(i + 1, end - i - 1));
        i = end;
    }
    return found;
}

// "file:line: literal" for each literal under src/ that starts like an error key,
// outside the catalogue.
std::vector<std::string> key_literals_in_code() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
        const auto& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp")) continue;
        if (path == catalogue_file) continue;
        std::ifstream in(path);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            for (const auto& literal : code_literals(line))
                if (literal.starts_with("error."))
                    found.push_back(fs::relative(path, source_root).string() + ":" + std::to_string(number) + ": " +
                                    literal);
        }
    }
    return found;
}

TEST(ErrorKeyList, CodeNamesKeysOnlyThroughTheCatalogue) {
    EXPECT_EQ(key_literals_in_code(), std::vector<std::string>{})
        << "name these keys by their constant in records/error_catalogue.hpp (adding them there and to docs/api.md)";
}

TEST(ErrorKeyList, TheLiteralScanSkipsCommentsAndCharacters) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {R"(f("error.a"); // "error.b")", {"error.a"}},
        {R"(// "error.a")", {}},
        {R"(g('"', "x\"y", "error.c");)", {"x\\\"y", "error.c"}},
        {R"(url = "http://h/"; h("error.d");)", {"http://h/", "error.d"}},
    };
    for (const auto& [line, literals] : cases) EXPECT_EQ(code_literals(line), literals) << line;
}

TEST(ErrorKeyList, EachCatalogueKeyStandsOnceAndReadsAsAKey) {
    std::set<std::string_view> seen;
    const std::regex form(R"(error\.[a-z_]+(\.[a-z_]+)?:?)");
    for (const auto& entry : records::error_catalogue) {
        EXPECT_TRUE(seen.insert(entry.key).second) << entry.key << " twice";
        EXPECT_TRUE(std::regex_match(std::string(entry.key), form)) << entry.key;
        EXPECT_TRUE(entry.status >= 400 && entry.status < 600) << entry.key;
    }
}

TEST(ErrorKeyList, TheApiPageListsEveryCatalogueKeyWithItsStatus) {
    std::map<std::string, std::string> catalogue;
    for (const auto& entry : records::error_catalogue)
        catalogue.emplace(std::string(entry.key), std::to_string(entry.status));

    std::map<std::string, std::string> page;
    for (const auto& row : page_rows(std::regex(R"(^\| `(error\.[^`]+)` \| (\d{3}) \| .+ \|$)"), "Error keys")) {
        EXPECT_TRUE(page.emplace(row.groups[0], row.groups[1]).second)
            << api_page << ":" << row.line << ": " << row.groups[0] << " twice";
    }
    ASSERT_FALSE(page.empty()) << "no \"Error keys\" table in " << api_page;
    EXPECT_EQ(page, catalogue);
}

}  // namespace
}  // namespace quorvane::api
