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
// A clone alone skips such a test with one line saying what is missing, where it
// was looked for and which test it skips:
//
//   skipped: the UBL validator check-ubl (shared/tools/check-ubl beside the clone, or
//   QUORVANE_CHECK_UBL) not found: Ubl.PassesTheValidator
//
// `make test` gathers these lines into one per missing file. Under CI (CI=true)
// the files must be there, and a missing one fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::testing {

// Where an outside file was found, or none; `sought` says where it was looked for.
struct OutsidePlace : std::optional<std::filesystem::path> {
    std::string sought;
};

namespace outside_detail {

// The place the variable names, else the first `shared` folder beside the clone
// that holds `below`. A named place that does not exist counts as missing.
inline OutsidePlace find(const char* variable, std::string_view below) {
    OutsidePlace place;
    if (const char* named = std::getenv(variable); named && *named) {
        place.sought = std::string(variable) + "=" + named;
        if (std::filesystem::exists(named)) place.emplace(named);
        return place;
    }
    place.sought = "shared/" + std::string(below) + " beside the clone, or " + variable;
    const std::filesystem::path source(QUORVANE_SOURCE_DIR);
    for (const auto& shared : {source / ".." / "shared", source / ".." / ".." / "shared"}) {
        const auto candidate = shared / below;
        if (std::filesystem::exists(candidate)) {
            place.emplace(candidate.lexically_normal());
            break;
        }
    }
    return place;
}

}  // namespace outside_detail

// The validator script, or none.
inline OutsidePlace check_ubl_tool() { return outside_detail::find("QUORVANE_CHECK_UBL", "tools/check-ubl"); }

// The folder of the public outside files (mt940/, camt053/, ubl/), or none.
inline OutsidePlace outside_files_dir() { return outside_detail::find("QUORVANE_EXTERNAL_DIR", "external"); }

// True when the run must not skip for missing outside files.
inline bool outside_files_required() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

// The running test's full name as CTest lists it ("Suite.Test", "Cases/Suite.Test/case").
inline std::string current_test_name() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("?");
}

}  // namespace quorvane::testing

// Skips the test (fails it under CI) when `found`, an OutsidePlace, holds no path.
#define QV_NEEDS_OUTSIDE(found, what)                                                          \
    do {                                                                                       \
        const ::quorvane::testing::OutsidePlace& qv_place = (found);                           \
        if (!qv_place) {                                                                       \
            if (::quorvane::testing::outside_files_required())                                 \
                FAIL() << what << " (" << qv_place.sought << ") is missing: CI runs with the " \
                       << "shared folder beside the clone";                                    \
            GTEST_SKIP() << "skipped: " << what << " (" << qv_place.sought                     \
                         << ") not found: " << ::quorvane::testing::current_test_name();       \
        }                                                                                      \
    } while (false)
