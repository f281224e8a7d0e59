/*
 * Converts between an AppManifest and the JSON text of a manifest file, and settles which
 * directory and file names count. ManifestText stands between the two, with the contract versions
 * as strings; its Record description drives declared_json when writing and read_json_value when
 * reading, so both directions share one list of members. Versions pass through
 * contract_version_text on the way out and parse_contract_version on the way in.
 */
#include "discovery/manifest_rules.hpp"

#include <charconv>

#include "common/utf8.hpp"
#include "common/version.hpp"
#include "discovery/contract_json_rules.hpp"
#include "records/json_reader.hpp"

namespace quorvane::discovery {
namespace {

// The manifest as the file holds it: contract versions still as texts.
struct ContractRangeText {
    std::string min;
    std::string max;
};

struct ManifestText {
    std::string app;
    std::string app_version;
    std::string base_url;
    ContractRangeText contract;
    std::vector<std::string> capabilities;
};

}  // namespace
}  // namespace quorvane::discovery

// The Record descriptions stand outside the discovery namespace because a specialisation must be
// declared in a namespace enclosing its template, and before the first use that would instantiate
// it.
template <>
struct quorvane::records::Record<quorvane::discovery::ContractRangeText> {
    using T = quorvane::discovery::ContractRangeText;
    static constexpr std::string_view name = "ContractRange";
    static constexpr auto members = std::tuple{required("min", &T::min), required("max", &T::max)};
};

template <>
struct quorvane::records::Record<quorvane::discovery::ManifestText> {
    using T = quorvane::discovery::ManifestText;
    static constexpr std::string_view name = "AppManifest";
    // The order here is the order in the file: declared_json writes the members as listed, so
    // moving one changes the manifest's bytes.
    static constexpr auto members = std::tuple{
        required("app", &T::app),
        required("app_version", &T::app_version),
        required("base_url", &T::base_url),
        required("contract", &T::contract),
        required("capabilities", &T::capabilities),
    };
};

namespace quorvane::discovery {
namespace {

// An unsigned 16-bit decimal: an optional "+", then digits only.
std::optional<std::uint16_t> version_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // One plus has been taken off by now, so "+" alone is empty and "++1" still holds a sign; both
    // are refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint16_t value = 0;
    // A value above 65535 is reported as out of range, so "65536" gives nullopt, while "007" reads
    // as 7.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string contract_version_text(ContractVersion version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::expected<ContractVersion, std::string> parse_contract_version(std::string_view text) {
    // The split is at the first full stop: "1.0.2" leaves "0.2" as the minor, which is refused
    // because it is not all digits.
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return std::unexpected("invalid contract version: " + std::string(text));
    auto major = version_number(text.substr(0, dot));
    if (!major) return std::unexpected("invalid major in contract version: " + std::string(text));
    auto minor = version_number(text.substr(dot + 1));
    if (!minor) return std::unexpected("invalid minor in contract version: " + std::string(text));
    return ContractVersion{*major, *minor};
}

AppManifest own_manifest(std::string base_url) {
    return AppManifest{"quorvane", std::string(version), std::move(base_url),
                       ContractRange{zolv_connect_version, zolv_connect_version}, {}};
}

std::string manifest_text(const AppManifest& manifest) {
    ManifestText file{manifest.app, manifest.app_version, manifest.base_url,
                      {contract_version_text(manifest.contract.min), contract_version_text(manifest.contract.max)},
                      manifest.capabilities};
    // With replace, invalid UTF-8 in a member is written as U+FFFD, where the default handler
    // would throw; the false keeps non-ASCII characters unescaped.
    return declared_json(file).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<AppManifest> parse_manifest(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto file = records::read_json_value<ManifestText>(text, records::TrailingBytes::refused);
    if (!file) return std::nullopt;
    auto min = parse_contract_version(file->contract.min);
    auto max = parse_contract_version(file->contract.max);
    if (!min || !max) return std::nullopt;
    return AppManifest{std::move(file->app), std::move(file->app_version), std::move(file->base_url),
                       ContractRange{*min, *max}, std::move(file->capabilities)};
}

// The last extension decides and case matters: "app.json.tmp" and "app.JSON" are both refused.
bool is_manifest_name(const std::filesystem::path& name) { return name.extension() == ".json"; }

std::filesystem::path manifest_dir(const std::optional<std::string>& zolv_manifest_dir,
                                   const std::optional<std::string>& program_data) {
    // A value that is not valid UTF-8 falls through to the next choice, so program_data still gets
    // its turn before the fixed path.
    if (zolv_manifest_dir && is_valid_utf8(*zolv_manifest_dir)) return std::filesystem::path(*zolv_manifest_dir);
    if (program_data && is_valid_utf8(*program_data)) return std::filesystem::path(*program_data) / "Zolv";
    return std::filesystem::path("/var/lib/zolv");
}

}  // namespace quorvane::discovery
