#pragma once
// The discovery manifest of the zolv family: one JSON file per application in a
// shared directory, written by the application, read by its siblings.
//
//   auto text = manifest_text(own_manifest("http://127.0.0.1:8090"));   // the file's bytes
//   auto read = parse_manifest(text);                                   // nullopt: not a manifest
//   parse_contract_version("1.0");                                      // {1, 0}
//
// File format: one object, members app, app_version, base_url, contract {min,
// max}, capabilities in that order, pretty-printed with two blanks per level,
// no line feed at the end. Contract versions are JSON strings "major.minor".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record_members.hpp"

namespace quorvane::discovery {

// A version of the family's coupling contract `zolv-connect`.
struct ContractVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    bool operator==(const ContractVersion&) const = default;
};

// The contract version this server speaks, in its manifest and its bookings.
inline constexpr ContractVersion zolv_connect_version{1, 0};

// "major.minor", both in decimal without leading zeros ("1.0").
std::string contract_version_text(ContractVersion version);

// "major.minor", each an unsigned 16-bit decimal with an optional "+" and
// leading zeros allowed. Errors carry the whole input: "invalid contract
// version: {}" (no full stop), "invalid major in contract version: {}",
// "invalid minor in contract version: {}".
std::expected<ContractVersion, std::string> parse_contract_version(std::string_view text);

struct ContractRange {
    ContractVersion min;
    ContractVersion max;
    bool operator==(const ContractRange&) const = default;
};

struct AppManifest {
    std::string app;
    std::string app_version;
    std::string base_url;
    ContractRange contract;
    std::vector<std::string> capabilities;
    bool operator==(const AppManifest&) const = default;
};

// The server's own manifest: app "quorvane", its version, `base_url`, contract
// 1.0 to 1.0, no capabilities.
AppManifest own_manifest(std::string base_url);

// The file's text (format above).
std::string manifest_text(const AppManifest& manifest);

// One manifest from a file's text: one JSON value with only blanks (space, tab,
// line feed, carriage return) around it; an object with all five members (any
// order, unknown ones skipped, none repeated, none null) or an array of the five
// in file order; the contract likewise, its versions strings that
// parse_contract_version accepts. Anything else, invalid UTF-8 or a byte-order
// mark included, gives nullopt.
std::optional<AppManifest> parse_manifest(std::string_view text);

// Whether a directory entry's name has the extension "json" exactly (after the
// last full stop; ".json" alone has none).
bool is_manifest_name(const std::filesystem::path& name);

// The manifest directory: `zolv_manifest_dir` as it stands when set (not trimmed,
// not made absolute, an empty value included), else `program_data` joined with
// "Zolv", else "/var/lib/zolv". A value that is not valid UTF-8 counts as unset.
std::filesystem::path manifest_dir(const std::optional<std::string>& zolv_manifest_dir,
                                   const std::optional<std::string>& program_data);

}  // namespace quorvane::discovery
