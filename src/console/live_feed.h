// The live feed for a site's own scripts and dashboards: every packet and status message
// as it is written to the link files (a terminal's link going up or down is a status
// message, "0061,02-CLOSE"), one JSON message each, read-only. The bytes are kept:
//   {"type": "packet" | "message", "text": <shown as UTF-8>, "base64": <the bytes as written>}
// The link files stay the one way the customer's software gets them; the feed only watches.
#pragma once

#include "console/display_text.h"

#include <string>
#include <string_view>

namespace iplib::console {

std::string feedMessage(std::string_view type, std::string_view bytes, DisplayText& text);

// Standard base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

}  // namespace iplib::console
