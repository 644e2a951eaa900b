// The page, its script and its styles, compiled into the program (nothing to install
// beside it). Windows bring their own fragments (see ConsoleModule::fragment).
#pragma once

#include <string_view>

namespace iplib::console {

struct Asset {
    std::string_view path;
    std::string_view contentType;
    std::string_view body;
};

// The asset served at this path ("/" is the page), or null.
const Asset* findAsset(std::string_view path);

}  // namespace iplib::console
