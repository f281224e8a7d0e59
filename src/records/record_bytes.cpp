/*
 * Estimates the heap memory below a JSON value by walking it recursively. The size of the
 * outermost value itself is not counted, so the caller adds it.
 */
#include "records/record_bytes.hpp"

namespace quorvane::records {

std::size_t heap_bytes(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            // The JSON value holds only a pointer to its string, so the string object is on the
            // heap too.
            return sizeof(std::string) + quorvane::heap_bytes(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            const auto& array = value.get_ref<const nlohmann::json::array_t&>();
            // Capacity covers unused slots and the elements' own size; the recursion adds only
            // what each element holds beyond that.
            std::size_t bytes = sizeof(array) + array.capacity() * sizeof(nlohmann::json);
            for (const auto& element : array) bytes += heap_bytes(element);
            return bytes;
        }
        case nlohmann::json::value_t::object: {
            // A tree node of the map for each member: its name and its value, and the
            // node's links (four words).
            const auto& object = value.get_ref<const nlohmann::json::object_t&>();
            std::size_t bytes = sizeof(object);
            for (const auto& [name, member] : object)
                bytes += sizeof(nlohmann::json::object_t::value_type) + 4 * sizeof(void*) + quorvane::heap_bytes(name) +
                         heap_bytes(member);
            return bytes;
        }
        // Numbers, booleans and null sit inside the value itself.
        default:
            return 0;
    }
}

}  // namespace quorvane::records
