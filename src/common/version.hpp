#pragma once
#include <string_view>

namespace quorvane {
// The product version: shown in the start line, the discovery manifest and the health reply.
inline constexpr std::string_view version = "0.2.0";
}  // namespace quorvane
