#pragma once
// Files that nobody here wrote and the repository does not carry: the Dutch UBL
// validator (`check-ubl`) and the public bank statements and e-invoices. They lie
// in the `shared` folder beside the clone (or beside the folder of worktrees);
// QUORVANE_CHECK_UBL and QUORVANE_EXTERNAL_DIR name another place.
//
//   TEST(Ubl, PassesTheValidator) {
//       const auto tool = check_ubl_tool();
//       QV_NEEDS_OUTSIDE(tool, "the UBL validator check-ubl");
//       ... run *tool ...
//   }
//
// A clone alone skips such a test with one line saying what is missing; under CI
// (CI=true) the files must be there, and a missing one fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::testing {

namespace outside_detail {

inline std::optional<std::filesystem::path> find(const char* variable, std::string_view below) {
    if (const char* named = std::getenv(variable); named && *named) return std::filesystem::path(named);
    const std::filesystem::path source(QUORVANE_SOURCE_DIR);
    for (const auto& shared : {source / ".." / "shared", source / ".." / ".." / "shared"}) {
        const auto candidate = shared / below;
        if (std::filesystem::exists(candidate)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

}  // namespace outside_detail

// The validator script, or none.
inline std::optional<std::filesystem::path> check_ubl_tool() {
    return outside_detail::find("QUORVANE_CHECK_UBL", "tools/check-ubl");
}

// The folder of the public outside files (mt940/, camt053/, ubl/), or none.
inline std::optional<std::filesystem::path> outside_files_dir() {
    return outside_detail::find("QUORVANE_EXTERNAL_DIR", "external");
}

// True when the run must not skip for missing outside files.
inline bool outside_files_required() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace quorvane::testing

// Skips the test (fails it under CI) when `found` holds no path.
#define QV_NEEDS_OUTSIDE(found, what)                                                              \
    do {                                                                                           \
        if (!(found)) {                                                                            \
            if (::quorvane::testing::outside_files_required())                                     \
                FAIL() << what << " is missing: CI runs with the shared folder beside the clone";  \
            GTEST_SKIP() << "skipped: " << what                                                    \
                         << " not found (no shared folder beside the clone; see README)";          \
        }                                                                                          \
    } while (false)
