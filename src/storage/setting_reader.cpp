#include "storage/setting_reader.hpp"

#include "storage/pool.hpp"
#include "storage/settings.hpp"

namespace quorvane::storage::setting_detail {

Result<std::string> read_text(Connection& conn, std::string_view company_id, const SettingInfo& info) {
    return get_setting(conn, company_id, info.key, info.default_value);
}

// The pool job captures by reference: the parameters live in the coroutine frame
// until it has answered (see storage/pool.hpp).
boost::asio::awaitable<Result<std::string>> read_text(Pool& pool, std::string company_id, const SettingInfo& info) {
    co_return co_await pool.read([&](Connection& conn) { return read_text(conn, company_id, info); });
}

bool flag_value(const SettingInfo& info, std::string_view text) {
    return setting_is_on(text, info.default_value == "true");
}

}  // namespace quorvane::storage::setting_detail
