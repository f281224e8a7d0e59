#include "storage/bound_list.hpp"

#include <fmt/format.h>

#include <iterator>

namespace quorvane::storage {

std::string bound_list(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    for (const auto value : values) fmt::format_to(std::back_inserter(out), "{}{}", out.size() > 1 ? "," : "", value);
    return out + "]";
}

std::string bound_list(const std::vector<std::string_view>& texts) {
    std::string out = "[";
    for (const auto text : texts) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\')
                (out += '\\') += c;
            else if (static_cast<unsigned char>(c) < 0x20)
                fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
            else
                out += c;
        }
        out += '"';
    }
    return out + "]";
}

}  // namespace quorvane::storage
