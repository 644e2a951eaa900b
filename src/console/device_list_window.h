// "LIST QBX-IP DEVICES": one line per terminal, its address padded to 16 characters, "= "
// and its number, in the order of the addresses' 12-digit form, with the count. The page
// builds the list when the window opens and drops it when the window closes.
//
// API (JSON):
//   GET /api/devices   {"count", "devices": [lines]}
#pragma once

#include "core/terminal_registry.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class DeviceListWindow final : public ConsoleModule {
public:
    explicit DeviceListWindow(const TerminalRegistry& registry) : registry_(registry) {}

    std::string name() const override { return "devices"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    std::string fragment() const override;

private:
    const TerminalRegistry& registry_;
    DisplayText text_;
};

}  // namespace iplib::console
