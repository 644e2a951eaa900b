/*
 * Holds the console's plain request and response helpers: a header lookup by name without case,
 * and three response builders, of which error() wraps its message as {"error": message} through
 * json().
 */
#include "console/http_exchange.h"

#include <boost/json.hpp>

#include <strings.h>

namespace iplib::console {

std::string ConsoleRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return {};
}

ConsoleResponse ConsoleResponse::text(int status, std::string body) {
    ConsoleResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

ConsoleResponse ConsoleResponse::json(int status, std::string body) {
    ConsoleResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = std::move(body);
    return r;
}

ConsoleResponse ConsoleResponse::error(int status, std::string_view message) {
    return json(status, boost::json::serialize(boost::json::object{{"error", message}}));
}

}  // namespace iplib::console
