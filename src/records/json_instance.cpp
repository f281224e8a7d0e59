/*
 * Holds the single explicit instantiation of nlohmann::basic_json<> that other files link against.
 */
#include "records/json_instance.hpp"

template class nlohmann::basic_json<>;
