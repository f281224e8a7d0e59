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

namespace quorvane::bank::testing {

// shared/ lies beside the repository (or beside the folder of worktrees);
// QUORVANE_EXTERNAL_DIR names another place.
inline std::filesystem::path external_dir() {
    if (const char* named = std::getenv("QUORVANE_EXTERNAL_DIR")) return named;
    const std::filesystem::path source(QUORVANE_SOURCE_DIR);
    for (const auto& candidate : {source / ".." / "shared" / "external", source / ".." / ".." / "shared" / "external"})
        if (std::filesystem::is_directory(candidate / "mt940")) return candidate;
    return source / ".." / "shared" / "external";
}

// Every statement file of one format folder, sorted: the .sta and .txt files
// of mt940/, the .xml files of camt053/.
inline std::vector<std::filesystem::path> statement_files(const std::string& format) {
    std::vector<std::filesystem::path> files;
    const auto folder = external_dir() / format;
    if (!std::filesystem::is_directory(folder)) {
        ADD_FAILURE() << "no statement folder at " << folder << " (set QUORVANE_EXTERNAL_DIR)";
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
