#include "console/test_window.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace iplib::console {
namespace json = boost::json;

namespace {

struct Button {
    const char* name;
    void (TestTools::*press)();
};

// Every button of the window but "Show MAC" (which may be refused) and "CLOSE".
constexpr std::array Buttons{
    Button{"allThreeBeeps", &TestTools::allThreeBeeps},   Button{"automatic", &TestTools::automaticTest},
    Button{"tenLeds", &TestTools::tenLeds},               Button{"sendCommand", &TestTools::sampleCommands},
    Button{"resetQuestions", &TestTools::resetQuestions}, Button{"allTimeAndDate", &TestTools::setAllClocks},
    Button{"cameraTest", &TestTools::cameraTest},         Button{"bridgeTest", &TestTools::bridgeLoopTest},
};
constexpr const char* ShowMacButton = "showMac";

struct Flag {
    const char* name;
    void (TestTools::*set)(bool);
};

// In the order they are applied: "KB" last, since switching it on switches "ANSWER AUTO." off.
constexpr std::array Flags{
    Flag{"answerAuto", &TestTools::setAnswerAuto},     Flag{"answerBeep", &TestTools::setAnswerBeep},
    Flag{"periodicTest", &TestTools::setPeriodicTest}, Flag{"ledRepeat", &TestTools::setLedRepeat},
    Flag{"bridgeRepeat", &TestTools::setBridgeRepeat}, Flag{"keyboardTest", &TestTools::setKeyboardTest},
};

// A key list as its lines (CR LF between them), each shown as text.
json::array keyLines(const std::string& keys, const DisplayText& text) {
    json::array lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = keys.find("\r\n", start);
        lines.emplace_back(text.toDisplay(std::string_view(keys).substr(start, end - start)));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

}  // namespace

TestWindow::TestWindow(Library& library) : library_(library), tools_(library.testTools()) {}

std::optional<std::string> TestWindow::targetBytes(const json::value& typed, std::string& refusal) const {
    if (!typed.is_string()) {
        refusal = "\"target\" must be a text";
        return std::nullopt;
    }
    const json::string& text = typed.as_string();
    auto bytes = text_.fromInput(std::string_view(text.data(), text.size()));
    if (!bytes) {
        refusal = "the target holds a character Windows-1252 cannot write";
        return std::nullopt;
    }
    if (bytes->size() > MaxTargetBytes) {
        refusal = "the target is a terminal number or * (at most " + std::to_string(MaxTargetBytes) + " characters)";
        return std::nullopt;
    }
    // The target becomes the destination of a command line: a comma or a control byte
    // would make it address something else, or cut the line.
    const bool unsafe = std::any_of(bytes->begin(), bytes->end(), [](char c) {
        return c == ',' || static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
    });
    if (unsafe) {
        refusal = "the target is a terminal number or *, without commas or control characters";
        return std::nullopt;
    }
    return bytes;
}

ConsoleResponse TestWindow::changeTarget(const json::value& body) {
    const json::object& fields = body.as_object();
    const json::value* typed = fields.if_contains("target");
    if (!typed || fields.size() != 1) return ConsoleResponse::error(422, "the body is {\"target\": text}");
    std::string refusal;
    auto target = targetBytes(*typed, refusal);
    if (!target) return ConsoleResponse::error(422, refusal);
    tools_.setTarget(std::move(*target));
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

ConsoleResponse TestWindow::press(const std::string& button, const json::value& body) {
    const json::object& fields = body.as_object();
    std::optional<std::string> target;
    for (const auto& [key, value] : fields) {
        if (key != "target") return ConsoleResponse::error(422, "unknown field \"" + std::string(key) + "\"");
        std::string refusal;
        target = targetBytes(value, refusal);
        if (!target) return ConsoleResponse::error(422, refusal);
    }
    const auto found = std::find_if(Buttons.begin(), Buttons.end(), [&](const Button& b) { return button == b.name; });
    if (found == Buttons.end() && button != ShowMacButton)
        return ConsoleResponse::error(404, "no button \"" + button + "\"");
    if (button == ShowMacButton && !tools_.showMacButtonVisible())
        return ConsoleResponse::error(409, "the hardware-address requests are still going out");
    if (target) tools_.setTarget(std::move(*target));
    if (found != Buttons.end())
        (tools_.*(found->press))();
    else
        tools_.showHardwareAddresses();
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

// Every field is checked before any is applied: a refused body changes nothing.
ConsoleResponse TestWindow::changeFlags(const json::value& body) {
    const json::object& fields = body.as_object();
    if (fields.empty()) return ConsoleResponse::error(422, "name at least one flag");
    for (const auto& [key, value] : fields) {
        const bool known = std::any_of(Flags.begin(), Flags.end(), [&](const Flag& f) { return key == f.name; });
        if (!known) return ConsoleResponse::error(422, "unknown flag \"" + std::string(key) + "\"");
        if (!value.is_bool()) return ConsoleResponse::error(422, "\"" + std::string(key) + "\" must be true or false");
    }
    for (const Flag& flag : Flags)
        if (const json::value* value = fields.if_contains(flag.name)) (tools_.*(flag.set))(value->as_bool());
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

std::optional<ConsoleResponse> TestWindow::handle(const ApiCall& call) {
    const std::vector<std::string>& path = call.path;
    const bool get = call.method == "GET" || call.method == "HEAD";
    const bool post = call.method == "POST";
    if (path.size() == 1) {
        if (!get) return ConsoleResponse::error(405, "method not allowed");
        return ConsoleResponse::json(200, json::serialize(liveState()));
    }
    const std::string& what = path[1];
    const bool known = path.size() == 2 ? (what == "target" || what == "flags" || what == "open" || what == "close")
                                        : (path.size() == 3 && what == "buttons");
    if (!known) return std::nullopt;
    if (!post) return ConsoleResponse::error(405, "method not allowed");
    if (what == "target") return changeTarget(*call.body);
    if (what == "flags") return changeFlags(*call.body);
    if (what == "buttons") return press(path[2], *call.body);
    if (what == "open")
        tools_.open();
    else
        tools_.close();
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

// While the keyboard test runs: the keys each terminal still has to report, for the
// terminals that reported any (the others still have every key of the list to press).
json::array TestWindow::keyboardState() {
    json::array terminals;
    if (!tools_.keyboardTest()) return terminals;
    const TerminalRegistry& registry = library_.registry();
    for (int slot = 0; static_cast<std::size_t>(slot) < registry.count(); ++slot) {
        const std::string remaining = tools_.keyboard().remaining(slot);
        if (remaining == test_lines::KeyList) continue;
        terminals.emplace_back(
            json::object{{"slot", slot}, {"number", registry.numberOf(slot)}, {"remaining", keyLines(remaining, text_)}});
    }
    return terminals;
}

json::value TestWindow::liveState() {
    return json::object{{"visible", library_.op().visible(Window::Test)},
                        {"target", text_.toDisplay(tools_.target())},
                        {"answerAuto", tools_.answerAuto()},
                        {"answerBeep", tools_.answerBeep()},
                        {"keyboardTest", tools_.keyboardTest()},
                        {"periodicTest", tools_.periodicTest()},
                        {"periodicCount", tools_.periodicCount()},
                        {"ledRepeat", tools_.ledRepeat()},
                        {"bridgeRepeat", tools_.bridgeRepeat()},
                        {"answerCount", tools_.answerCount()},
                        {"showMacVisible", tools_.showMacButtonVisible()},
                        {"keyList", keyLines(test_lines::KeyList, text_)},
                        {"keyboard", keyboardState()}};
}

std::string TestWindow::fragment() const { return std::string(testWindowFragment()); }

}  // namespace iplib::console
