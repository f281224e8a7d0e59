/*
 * Turns JSON request bodies for login, users, API keys and companies into records. Each function
 * only picks the record type for read_json_text and returns its result unchanged, so a caller gets
 * either the filled record or the RequestRefusal.
 */
#include "records/access_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::expected<LoginBody, RequestRefusal> login_body_from_json(std::string_view body) {
    return read_json_text<LoginBody>(body);
}

// Three namespaces have a CreateBody of their own; the qualifier decides which members are read.
std::expected<users::CreateBody, RequestRefusal> user_create_body_from_json(std::string_view body) {
    return read_json_text<users::CreateBody>(body);
}

std::expected<UpdateBody, RequestRefusal> user_update_body_from_json(std::string_view body) {
    return read_json_text<UpdateBody>(body);
}

std::expected<PasswordBody, RequestRefusal> password_body_from_json(std::string_view body) {
    return read_json_text<PasswordBody>(body);
}

std::expected<apikeys::CreateBody, RequestRefusal> api_key_create_body_from_json(std::string_view body) {
    return read_json_text<apikeys::CreateBody>(body);
}

std::expected<companies::CreateBody, RequestRefusal> company_create_body_from_json(std::string_view body) {
    return read_json_text<companies::CreateBody>(body);
}

}  // namespace quorvane::records
