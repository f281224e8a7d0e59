#pragma once
// Runs a command line through the shell and gives its exit status and its
// output, standard error included (tests only).
//
//   auto run = run_tool("qpdf --check 'doc.pdf'");
//   EXPECT_EQ(run.status, 0) << run.out;
#include <cstdio>
#include <string>

namespace quorvane::testing {

struct ToolRun {
    int status = -1;  // as pclose gives it: 0 when the command exited with 0
    std::string out;
};

inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    run.status = ::pclose(pipe);
    return run;
}

}  // namespace quorvane::testing
