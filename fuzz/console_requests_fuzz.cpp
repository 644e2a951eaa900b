// Feeds arbitrary requests to the console's request handling: method, address, cookie,
// origin, an upgrade flag and a body, one per line (the body is the rest). Handling must
// never crash, answer with a known status, and never let a request without the token
// through (only /healthz answers without it).
#include "console/console_requests.h"
#include "console/display_text.h"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* Token = "0123456789abcdef0123456789abcdef";

// A window that takes what a real one takes: a JSON object whose texts are typed input.
class EchoWindow final : public iplib::console::ConsoleModule {
public:
    std::string name() const override { return "echo"; }
    std::optional<iplib::console::ConsoleResponse> handle(const iplib::console::ApiCall& call) override {
        std::string shown;
        if (call.body)
            for (const auto& [key, value] : call.body->as_object())
                if (value.is_string()) {
                    const auto bytes = text_.fromInput(std::string_view(value.as_string().data(), value.as_string().size()));
                    if (bytes) shown += text_.toDisplay(*bytes);
                }
        for (const auto& segment : call.path) shown += text_.toDisplay(segment);
        return iplib::console::ConsoleResponse::json(200, boost::json::serialize(boost::json::value(shown)));
    }
    std::string fragment() const override { return "/* echo */"; }

private:
    iplib::console::DisplayText text_;
};

std::string nextLine(std::string_view& input) {
    const auto end = input.find('\n');
    std::string line(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static EchoWindow window;
    static iplib::console::ConsoleRequests requests = [] {
        iplib::console::ConsoleRequests r(Token);
        r.addModule(window);
        return r;
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    iplib::console::ConsoleRequest request;
    request.method = nextLine(input);
    request.target = nextLine(input);
    request.headers = {{"Host", "127.0.0.1:8024"}, {"Cookie", nextLine(input)}, {"Origin", nextLine(input)}};
    request.webSocketUpgrade = nextLine(input) == "1";
    request.body = std::string(input);
    const auto response = requests.handle(request);
    if (response.status < 100 || response.status > 599) std::abort();
    const bool success = response.status < 400;
    if (success && !requests.authorised(request) && iplib::console::targetPath(request.target) != "/healthz")
        std::abort();
    if (response.acceptWebSocket && !request.webSocketUpgrade) std::abort();
    return 0;
}
