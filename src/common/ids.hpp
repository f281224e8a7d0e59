#pragma once
// Random ids: version 4 UUIDs from the secure random source, in the two text forms in use.
#include <string>

namespace quorvane {

// 32 lower-case hex digits without hyphens: the default id form.
std::string new_uuid_hex();

// The 36-character form 8-4-4-4-12, lower case; only where a table asks for it.
std::string new_uuid_hyphenated();

}  // namespace quorvane
