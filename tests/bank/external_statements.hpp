#pragma once
// The public statement files in shared/external (mt940/, camt053/), which banks
// and other projects wrote: where they are, and which ones there are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/outside_files.hpp"

namespace quorvane::bank::testing {

// The folder of the outside files; the tests skip themselves when it is absent
// (QV_NEEDS_OUTSIDE(outside_files_dir(), ...)).
inline std::filesystem::path external_dir() { return quorvane::testing::outside_files_dir().value_or(""); }

// Every statement file of one format folder, sorted: the .sta and .txt files
// of mt940/, the .xml files of camt053/.
inline std::vector<std::filesystem::path> statement_files(const std::string& format) {
    std::vector<std::filesystem::path> files;
    const auto folder = external_dir() / format;
    if (!std::filesystem::is_directory(folder)) {
        ADD_FAILURE() << "no statement folder at " << folder;
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto ext = entry.path().extension();
        const auto name = entry.path().filename().string();
        if (ext == ".xml" || ext == ".sta" || (ext == ".txt" && !name.starts_with("LICEN")))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorvane::bank::testing
