#pragma once
// The one reader of settings: a key of the catalogue (records/setting_catalogue.hpp)
// in, its effective value out. A read gives the company's own row, else company
// "default"'s, else the key's default. For a key whose failed read counts as its
// default the reader gives a plain value; for the others a Result whose error the
// caller reports.
//
//   namespace keys = records::setting_keys;
//   QV_TRY(auto host, read_setting(conn, company, keys::smtp_host));           // failed: storage error
//   const bool on = co_await read_setting(pool, company, keys::dunning_auto);  // failed: its default
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "records/setting_catalogue.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class Pool;

using records::FailedRead;
using records::Setting;
using records::SettingInfo;

// What reading a key gives: the value itself when a failed read counts as the
// default, else a Result.
template <typename Value, FailedRead Failure>
using SettingValue = std::conditional_t<Failure == FailedRead::error, Result<Value>, Value>;

namespace setting_detail {
Result<std::string> read_text(Connection& conn, std::string_view company_id, const SettingInfo& info);
boost::asio::awaitable<Result<std::string>> read_text(Pool& pool, std::string company_id, const SettingInfo& info);
bool flag_value(const SettingInfo& info, std::string_view text);

template <typename Value, FailedRead Failure>
SettingValue<Value, Failure> typed(const SettingInfo& info, Result<std::string> text) {
    auto value = [&](std::string_view t) {
        if constexpr (std::is_same_v<Value, bool>) {
            return flag_value(info, t);
        } else {
            return std::string(t);
        }
    };
    if constexpr (Failure == FailedRead::error) {
        if (!text) return std::unexpected(std::move(text.error()));
        return value(*text);
    } else {
        return value(text ? std::string_view(*text) : info.default_value);
    }
}
}  // namespace setting_detail

template <typename Value, FailedRead Failure>
SettingValue<Value, Failure> read_setting(Connection& conn, std::string_view company_id,
                                          const Setting<Value, Failure>& key) {
    return setting_detail::typed<Value, Failure>(key.info, setting_detail::read_text(conn, company_id, key.info));
}

template <typename Value, FailedRead Failure>
boost::asio::awaitable<SettingValue<Value, Failure>> read_setting(Pool& pool, std::string company_id,
                                                                  const Setting<Value, Failure>& key) {
    co_return setting_detail::typed<Value, Failure>(
        key.info, co_await setting_detail::read_text(pool, std::move(company_id), key.info));
}

}  // namespace quorvane::storage
