#pragma once
// nlohmann::json, compiled once: its members are instantiated in json_instance.cpp
// alone, and every other file that includes this header (the precompiled header
// of the build does) links them from there instead of compiling them again.
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
