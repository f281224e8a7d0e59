#pragma once
// The settings store (table `settings`): one text value per company and key. A
// company's own row wins; without one, company "default"'s row holds; without that,
// the caller's default. There is no cache: every read goes to the database.
// Readers of a known key use storage/setting_reader.hpp, which takes the default
// and the meaning of a failed read from the key's catalogue entry.
//
// A failed query is an error, never a missing row: falling back to another
// company's value on an outage would hand out the wrong IBAN or mail account.
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

inline constexpr std::string_view default_company_id = "default";

// The stored text exactly as it is (an empty text is a value too), else company
// "default"'s, else `fallback`. The company id is compared byte for byte.
Result<std::string> get_setting(Connection& conn, std::string_view company_id, std::string_view key,
                                std::string_view fallback);

// Upserts the value; a new row gets the empty description, an existing row keeps its own.
Result<void> set_setting(Connection& conn, std::string_view company_id, std::string_view key, std::string_view value);

// Every stored value of a credential setting (a key of kind secret) that is in the
// protected form ("enc:..."), of every company. Start-up checks that the key in
// use opens them.
Result<std::vector<std::string>> protected_setting_values(Connection& conn);

// The two readings of a boolean setting, fixed by its default:
//   default on  (smtp_starttls, enable_quotes, enable_orders): on unless exactly "false";
//   default off (recurring_auto, dunning_auto):                 on only when exactly "true".
bool setting_is_on(std::string_view text, bool default_on);

}  // namespace quorvane::storage
