/*
 * Seeds one temporary database, then runs both user checks on each case through its pool and
 * compares the answers. The checks look at different rows: administrator rights follow from
 * membership of a group named exactly Admin, existence from the users table alone, so the two
 * answers can differ for one id.
 */
#include "access/store.hpp"

#include <gtest/gtest.h>

#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::access {
namespace {

using testing::run_async;
using testing::TempDatabase;

TEST(UserChecks, AdminByGroupNameAndExistenceByUsersRow) {
    TempDatabase db;
    // Group g7 carries the name Admin, while the group whose id is admin has a lower-case name. A
    // check that went by id or ignored case would wrongly make u-case an administrator.
    db.exec(
        "INSERT INTO users (id, username, password_hash, active) VALUES "
        "('u-admin', 'ann', 'h', 1), ('u-inactive-admin', 'ian', 'h', 0), "
        "('u-case', 'carl', 'h', 1), ('u-plain', 'pat', 'h', 1);"
        "INSERT INTO groups (id, name) VALUES ('g7', 'Admin'), ('admin', 'admin'), ('g9', 'Admins'), "
        "('g10', ' Admin'), ('staff', 'Staff');"
        "INSERT INTO user_groups (user_id, group_id) VALUES "
        "('u-admin', 'staff'), ('u-admin', 'g7'), ('u-inactive-admin', 'g7'), "
        "('u-case', 'admin'), ('u-case', 'g9'), ('u-case', 'g10'), ('u-plain', 'staff'), "
        "('u-ghost', 'g7')");

    struct Case {
        std::string id;
        bool admin, exists;
    };
    const Case cases[] = {
        {"u-admin", true, true},  {"u-inactive-admin", true, true},  // activity plays no part
        {"u-case", false, true},                                     // "admin", "Admins", " Admin" are not "Admin"
        {"u-plain", false, true}, {"u-ghost", true, false},          // membership without a users row
        {"nobody", false, false},
    };
    for (const auto& c : cases) {
        auto admin = run_async(storage::read(db.pool(), user_is_admin, c.id));
        auto exists = run_async(storage::read(db.pool(), user_exists, c.id));
        // Both results are dereferenced below, so a failed read has to stop the test here.
        ASSERT_TRUE(admin.has_value() && exists.has_value()) << c.id;
        EXPECT_EQ(*admin, c.admin) << c.id;
        EXPECT_EQ(*exists, c.exists) << c.id;
    }
}

}  // namespace
}  // namespace quorvane::access
