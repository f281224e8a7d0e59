#pragma once
// The bodies of the access routes: logging in, users, API keys and companies.
// Three of them share the type name `CreateBody` in refusal texts; here they are
// told apart by their namespaces.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

// The records stay in namespace quorvane::records, beside the machinery they are
// described for: each specialises records::Record, and the JSON reader and writer
// find their functions by argument-dependent lookup.
namespace quorvane::records {

struct LoginBody {
    std::string username;
    std::string password;

    bool operator==(const LoginBody&) const = default;
};

template <>
struct Record<LoginBody> {
    static constexpr std::string_view name = "LoginBody";
    static constexpr auto members = std::tuple{
        required("username", &LoginBody::username),
        required("password", &LoginBody::password),
    };
};

namespace users {

// A new user.
struct CreateBody {
    std::string username;
    std::string password;
    std::optional<std::string> email;
    bool is_admin = false;

    bool operator==(const CreateBody&) const = default;
};

}  // namespace users

template <>
struct Record<users::CreateBody> {
    static constexpr std::string_view name = "CreateBody";
    static constexpr auto members = std::tuple{
        required("username", &users::CreateBody::username),
        required("password", &users::CreateBody::password),
        optional("email", &users::CreateBody::email),
        defaulted("is_admin", &users::CreateBody::is_admin, false),
    };
};

// Changes to a user; none leaves that part of the user unchanged.
struct UpdateBody {
    std::optional<std::string> email;
    std::optional<bool> is_admin;
    std::optional<bool> active;

    bool operator==(const UpdateBody&) const = default;
};

template <>
struct Record<UpdateBody> {
    static constexpr std::string_view name = "UpdateBody";
    static constexpr auto members = std::tuple{
        optional("email", &UpdateBody::email),
        optional("is_admin", &UpdateBody::is_admin),
        optional("active", &UpdateBody::active),
    };
};

struct PasswordBody {
    std::string password;

    bool operator==(const PasswordBody&) const = default;
};

template <>
struct Record<PasswordBody> {
    static constexpr std::string_view name = "PasswordBody";
    static constexpr auto members = std::tuple{
        required("password", &PasswordBody::password),
    };
};

namespace apikeys {

// A new API key. Both members may be absent in the object form, but the array
// form must hold both (null for none).
struct CreateBody {
    std::optional<std::string> company_id;
    std::optional<std::string> name;

    bool operator==(const CreateBody&) const = default;
};

}  // namespace apikeys

template <>
struct Record<apikeys::CreateBody> {
    static constexpr std::string_view name = "CreateBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &apikeys::CreateBody::company_id, ArrayEnd::needs_element),
        optional("name", &apikeys::CreateBody::name, ArrayEnd::needs_element),
    };
};

namespace companies {

// A new company.
struct CreateBody {
    std::string name;

    bool operator==(const CreateBody&) const = default;
};

}  // namespace companies

template <>
struct Record<companies::CreateBody> {
    static constexpr std::string_view name = "CreateBody";
    static constexpr auto members = std::tuple{
        required("name", &companies::CreateBody::name),
    };
};


}  // namespace quorvane::records
