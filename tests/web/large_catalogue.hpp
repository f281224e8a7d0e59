#pragma once
// A catalogue of about 6 MB: more than the kernel buffers of both ends hold, so
// a client that asks for it and does not read keeps the server's write waiting.
#include <string>

#include "support/test_server.hpp"

namespace quorvane::testing {

inline const std::string catalog_request = "GET /api/v1/catalog HTTP/1.1\r\nHost: x\r\n\r\n";

inline void seed_large_catalogue(TestServer& server) {
    server.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO catalog_items (company_id, id, description) "
        "SELECT 'default', printf('ART-%06d', i), 'An item of the catalogue, number ' || i FROM n");
}

}  // namespace quorvane::testing
