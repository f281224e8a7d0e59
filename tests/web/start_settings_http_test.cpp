// A setting of the server's own that does not read stops the start: the
// program ends with a status other than 0 and names on standard error the
// setting and its value, before it has done anything; a value that reads starts
// it. (The long-standing settings keep their lenient reading: an unusable port
// gives 8090.)
#include <gtest/gtest.h>

#include <string>

#include "server_program.hpp"

namespace quorvane::testing {
namespace {

TEST(StartSettings, AReplyFilesBoundThatDoesNotReadStopsTheStart) {
    // Not digits, signs, blanks, another base or form, nothing, bytes that are not
    // text, 2^64, a MiB past a TiB.
    const std::string refused[] = {
        "abc", "-1", " 64", "64 ", "+64", "0x10", "1e3", "64.5", "", "\xFF", "18446744073709551616", "1048577"};
    for (const auto& value : refused) {
        SCOPED_TRACE("QUORVANE_REPLY_FILES_MIB=\"" + value + "\"");
        ServerProgram server{{.settings = {"QUORVANE_REPLY_FILES_MIB=" + value}, .errors_apart = true}};
        if (server.port() != 0) {
            ADD_FAILURE() << "it started";
            continue;
        }
        EXPECT_EQ(server.exit_status(), 1);
        EXPECT_EQ(server.errors(), "QUORVANE_REPLY_FILES_MIB does not read: \"" + value +
                                       "\" is not a whole number of MiB from 0 to 1048576\n");
        EXPECT_EQ(server.log().find("Quorvane"), std::string::npos) << "the start went on:\n" << server.log();
    }
    for (const std::string value : {"64", "0", "1048576"}) {
        SCOPED_TRACE("QUORVANE_REPLY_FILES_MIB=" + value);
        ServerProgram server{{.settings = {"QUORVANE_REPLY_FILES_MIB=" + value}, .errors_apart = true}};
        EXPECT_NE(server.port(), 0) << server.log() << server.errors();
    }
}

}  // namespace
}  // namespace quorvane::testing
