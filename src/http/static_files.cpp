/*
 * Answers GET and HEAD requests for files under one root directory, with conditional requests and
 * single byte ranges. resolve builds the reply's header and, where there is content to send, a
 * FileSpan with the path, offset and length; the bytes are not read here. It maps the path with
 * locate, then reads size and time once and derives the ETag, dates and lengths from that one
 * reading. The checks have an order: method, file, not-modified, then range. A path that is
 * refused, missing or not a regular file gives the same 404.
 */
#include "http/static_files.hpp"

#include <array>
#include <charconv>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "common/ascii_case.hpp"
#include "common/percent_encoding.hpp"

namespace quorvane::http {

namespace fs = std::filesystem;

namespace {

struct FileInfo {
    std::uint64_t size = 0;
    std::time_t mtime = 0;
};

std::optional<FileInfo> regular_file_info(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileInfo{static_cast<std::uint64_t>(st.st_size), st.st_mtime};
}

std::string http_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::array<char, 64> buf{};
    auto n = std::strftime(buf.data(), buf.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(buf.data(), n);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
    std::tm tm{};
    std::string s(text);
    // Only this one date form is read, and to its end; for any other text the caller ignores the
    // condition.
    const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return timegm(&tm);
}

std::string etag_for(const FileInfo& info) {
    // Time 256 and size 10 give "100-a", quotes included, both numbers in hex. Two 64-bit numbers
    // take at most 35 characters this way, so the buffer holds them.
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "\"%llx-%llx\"", static_cast<unsigned long long>(info.mtime),
                          static_cast<unsigned long long>(info.size));
    return std::string(buf, static_cast<std::size_t>(n));
}

bool etag_listed(std::string_view header, std::string_view etag) {
    if (header == "*") return true;
    while (!header.empty()) {
        auto comma = header.find(',');
        auto item = header.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // A weak tag counts as equal to the strong one: W/"100-a" matches "100-a".
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == etag) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow fails through `ec`, and text after the digits, as in "12x", through `ptr`.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

enum class RangeResult { none, ok, unsatisfiable };

// One "bytes=a-b" range; several ranges or a malformed header are served in full.
RangeResult parse_range(std::string_view header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
    if (!header.starts_with("bytes=")) return RangeResult::none;
    auto spec = header.substr(6);
    if (spec.find(',') != std::string_view::npos) return RangeResult::none;
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return RangeResult::none;
    auto a = spec.substr(0, dash), b = spec.substr(dash + 1);
    // A suffix range asks for the last bytes: with size 1000, "-200" gives 800 to 999 and "-5000"
    // the whole file.
    if (a.empty()) {
        auto suffix = parse_u64(b);
        if (!suffix) return RangeResult::none;
        if (*suffix == 0 || size == 0) return RangeResult::unsatisfiable;
        first = *suffix >= size ? 0 : size - *suffix;
        last = size - 1;
        return RangeResult::ok;
    }
    auto start = parse_u64(a);
    if (!start) return RangeResult::none;
    // An open end, as in "500-", borrows the start so that the order check passes, and becomes the
    // last byte once the start is known to lie in the file.
    std::optional<std::uint64_t> end = b.empty() ? std::optional<std::uint64_t>(*start) : parse_u64(b);
    if (!end || *end < *start) return RangeResult::none;
    // Also catches every start in an empty file, so `size - 1` below cannot wrap around.
    if (*start >= size) return RangeResult::unsatisfiable;
    if (b.empty()) end = size - 1;
    first = *start;
    // With size 1000, "990-2000" is cut to 990 to 999.
    last = std::min(*end, size - 1);
    return RangeResult::ok;
}

StaticReply status_only(http::status status) {
    StaticReply reply;
    reply.header.result(status);
    reply.header.version(11);
    reply.header.set(http::field::content_length, "0");
    return reply;
}

// Compares whole components, so "/srv/www2" is not inside "/srv/www". Both paths must be
// canonical: links and ".." are not resolved here.
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *r != *p) return false;
    return true;
}

}  // namespace

std::string_view content_type_for(const fs::path& path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
        {".html", "text/html"}, {".htm", "text/html"}, {".css", "text/css"},
        {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".json", "application/json"},
        {".map", "application/json"}, {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".txt", "text/plain"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
        {".pdf", "application/pdf"}, {".xml", "text/xml"}, {".wasm", "application/wasm"}, {".csv", "text/csv"},
    }};
    // Case does not matter, and only the last extension counts: "app.js.map" is looked up as
    // ".map".
    const std::string ext = ascii_lower(path.extension().string());
    for (const auto& [e, type] : types)
        if (e == ext) return type;
    return "application/octet-stream";
}

std::optional<fs::path> StaticFiles::locate(std::string_view raw_path) const {
    if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
    fs::path relative;
    std::string_view rest = raw_path.substr(1);
    while (true) {
        auto slash = rest.find('/');
        auto raw = rest.substr(0, slash);
        // Decoding comes after the split, so an encoded "/" stays within its segment, where the
        // check below refuses it.
        const auto decoded = percent_decode(raw);
        if (!decoded) return std::nullopt;
        const std::string& segment = *decoded;
        if (segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || segment == "..")
            return std::nullopt;
        // Empty and "." segments are dropped, so "/a//./b" names the same file as "/a/b".
        if (!segment.empty() && segment != ".") relative /= segment;
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    std::error_code ec;
    auto root = fs::canonical(fs::path(".") / root_, ec);
    if (ec) return std::nullopt;
    auto target = fs::canonical(root / relative, ec);
    // Checked after links are resolved, so a link in the root that leads out of it gives nothing.
    if (ec || !inside(root, target)) return std::nullopt;
    if (fs::is_directory(target, ec)) {
        // The index file can itself be a link, so it is resolved and checked again.
        target = fs::canonical(target / "index.html", ec);
        if (ec || !inside(root, target)) return std::nullopt;
    }
    return target;
}

StaticReply StaticFiles::resolve(const http::HttpRequest& request, std::string_view raw_path) const {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        auto reply = status_only(http::status::method_not_allowed);
        reply.header.set(http::field::allow, "GET,HEAD");
        return reply;
    }
    auto path = locate(raw_path);
    auto info = path ? regular_file_info(*path) : std::nullopt;
    if (!info) return status_only(http::status::not_found);

    const auto etag = etag_for(*info);
    const auto modified = http_date(info->mtime);
    StaticReply reply;
    reply.header.version(11);
    reply.header.set(http::field::content_type, content_type_for(*path));
    reply.header.set(http::field::accept_ranges, "bytes");
    reply.header.set(http::field::etag, etag);
    reply.header.set(http::field::last_modified, modified);

    auto inm = request.find(http::field::if_none_match);
    auto ims = request.find(http::field::if_modified_since);
    bool not_modified = false;
    // If-None-Match alone decides when it is present; If-Modified-Since is read only without it,
    // and a date that cannot be parsed leaves the reply unconditional.
    if (inm != request.end()) {
        not_modified = etag_listed(inm->value(), etag);
    } else if (ims != request.end()) {
        auto since = parse_http_date(ims->value());
        not_modified = since && info->mtime <= *since;
    }
    if (not_modified) {
        reply.header.result(http::status::not_modified);
        reply.header.erase(http::field::content_type);
        return reply;
    }

    // `last` is inclusive; an empty file has no last byte, so 0 stands in and `length` treats that
    // case apart.
    std::uint64_t first = 0, last = info->size ? info->size - 1 : 0;
    auto range = request.find(http::field::range);
    auto kind = range == request.end() ? RangeResult::none : parse_range(range->value(), info->size, first, last);
    if (auto if_range = request.find(http::field::if_range);
        kind != RangeResult::none && if_range != request.end() && if_range->value() != etag &&
        if_range->value() != modified) {
        // If-Range names neither the current tag nor the current date, so the whole file is sent
        // and the values parse_range may have set are undone.
        kind = RangeResult::none;
        first = 0;
        last = info->size ? info->size - 1 : 0;
    }
    if (kind == RangeResult::unsatisfiable) {
        auto refused = status_only(http::status::range_not_satisfiable);
        refused.header.set(http::field::content_range, "bytes */" + std::to_string(info->size));
        return refused;
    }
    // Both ends count: 800 to 999 is 200 bytes.
    std::uint64_t length = info->size == 0 ? 0 : last - first + 1;
    if (kind == RangeResult::ok) {
        reply.header.result(http::status::partial_content);
        reply.header.set(http::field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                         "/" + std::to_string(info->size));
    } else {
        reply.header.result(http::status::ok);
    }
    reply.header.set(http::field::content_length, std::to_string(length));
    // HEAD and empty files get the headers without a file to send.
    if (request.method() == http::verb::get && length > 0) reply.file = FileSpan{*path, first, length};
    return reply;
}

}  // namespace quorvane::http
