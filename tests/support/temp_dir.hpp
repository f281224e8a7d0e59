#pragma once
#include <filesystem>

namespace quorvane::testing {

// A fresh empty directory under the system's temporary directory, created
// atomically with a unique name.
std::filesystem::path make_temp_dir();

}  // namespace quorvane::testing
