/*
 * Serves the test window's API. Each POST body is checked through BodyFields and then turned into
 * calls on the library's TestTools. Every successful answer, like GET, is the full state from
 * liveState. handle routes by path length and segment name. Buttons are found in a table that maps
 * each name to a member function. "showMac" is kept apart because it is refused with 409 while
 * TestTools reports its button hidden. Flags come from a second table, and its order is the order
 * in which they are applied.
 */
#include "console/test_window.h"

#include "console/body_fields.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace iplib::console {
namespace json = boost::json;

namespace {

// One pressable button: its name in the URL path and the TestTools member function that press
// calls for it.
struct Button {
    const char* name;
    // A member function pointer, called as (tools_.*press)() on the window's TestTools.
    void (TestTools::*press)();
};

// Every button of the window but "Show MAC" (which may be refused) and "CLOSE".
constexpr std::array Buttons{
    Button{"allThreeBeeps", &TestTools::allThreeBeeps},   Button{"automatic", &TestTools::automaticTest},
    Button{"tenLeds", &TestTools::tenLeds},               Button{"sendCommand", &TestTools::sampleCommands},
    Button{"resetQuestions", &TestTools::resetQuestions}, Button{"allTimeAndDate", &TestTools::setAllClocks},
    Button{"cameraTest", &TestTools::cameraTest},         Button{"bridgeTest", &TestTools::bridgeLoopTest},
};
// Handled apart from Buttons: press checks showMacButtonVisible first and then calls
// showHardwareAddresses.
constexpr const char* ShowMacButton = "showMac";

// One flag: its key in the flags body and the TestTools setter that changeFlags calls with its
// boolean.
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
    // Splits at every CR LF, and the piece after the last separator is always added. So "A\r\nB"
    // gives ["A", "B"], an empty list gives [""], and a trailing CR LF gives a trailing "".
    json::array lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = keys.find("\r\n", start);
        // When end is npos, end - start is huge, so substr takes the rest of the list.
        lines.emplace_back(text.toDisplay(std::string_view(keys).substr(start, end - start)));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

}  // namespace

TestWindow::TestWindow(Library& library) : library_(library), tools_(library.testTools()) {}

std::optional<std::string> TestWindow::target(BodyFields& body, BodyFields::Presence presence) const {
    // Up to MaxTargetBytes (32) bytes. presence decides whether a missing field is refused.
    auto bytes = body.text("target", TextRule{.maxBytes = MaxTargetBytes, .controlBytes = false}, presence);
    // The target becomes the destination of a command line: a comma would make it
    // address something else.
    if (bytes && std::any_of(bytes->begin(), bytes->end(), [](char c) { return c == ',' || c == '\x7F'; })) {
        // Reached for a comma or the DEL byte 0x7F anywhere in the target. The refusal is recorded
        // on body, so the caller's refused() check returns it.
        body.refuse(422, "the target is a terminal number or *, without commas or control characters");
        return std::nullopt;
    }
    // An absent optional field comes back as nullopt, which callers take as "keep the current
    // target".
    return bytes;
}

ConsoleResponse TestWindow::changeTarget(const json::value& body) {
    BodyFields fields(body, {"target"});
    auto typed = target(fields, BodyFields::Required);
    // A refused body returns before setTarget, so the target stays as it was.
    if (fields.refused()) return fields.refusal();
    // typed is dereferenced only after the refusal check, relying on the Required presence.
    tools_.setTarget(std::move(*typed));
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

ConsoleResponse TestWindow::press(const std::string& button, const json::value& body) {
    BodyFields fields(body, {"target"});
    // Optional: a press without a target keeps the one TestTools already holds.
    auto typed = target(fields, BodyFields::Optional);
    if (fields.refused()) return fields.refusal();
    const auto found = std::find_if(Buttons.begin(), Buttons.end(), [&](const Button& b) { return button == b.name; });
    // Unknown names get 404 before anything is changed.
    if (found == Buttons.end() && button != ShowMacButton)
        return ConsoleResponse::error(404, "no button \"" + button + "\"");
    // showMac is refused with 409 while its button is hidden, and this also happens before the
    // target is set.
    if (button == ShowMacButton && !tools_.showMacButtonVisible())
        return ConsoleResponse::error(409, "the hardware-address requests are still going out");
    // The target is set only after every check has passed, so a refused press changes nothing. It
    // is set before the press, so the button acts on the field as typed.
    if (typed) tools_.setTarget(std::move(*typed));
    // Table buttons run their member function. The only other name that reaches this point is
    // showMac.
    if (found != Buttons.end())
        (tools_.*(found->press))();
    else
        tools_.showHardwareAddresses();
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

// Every field is checked before any is applied: a refused body changes nothing. The
// flags are set in the window's order, "KB" last.
ConsoleResponse TestWindow::changeFlags(const json::value& body) {
    // The allowed body keys are exactly the flag names, in table order.
    std::vector<std::string_view> names;
    for (const Flag& flag : Flags) names.emplace_back(flag.name);
    BodyFields fields(body, names);
    std::vector<std::optional<bool>> values;
    // values[i] pairs with Flags[i]; nullopt means the body did not name that flag.
    for (const Flag& flag : Flags) values.push_back(fields.flag(flag.name));
    if (fields.refused()) return fields.refusal();
    // A body that names no flag, such as {}, is refused with 422.
    if (std::none_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }))
        return ConsoleResponse::error(422, "name at least one flag");
    // Flags run in table order, so within one body keyboardTest's setter always runs after
    // answerAuto's.
    for (std::size_t i = 0; i < Flags.size(); ++i)
        if (values[i]) (tools_.*(Flags[i].set))(*values[i]);
    return ConsoleResponse::json(200, json::serialize(liveState()));
}

std::optional<ConsoleResponse> TestWindow::handle(const ApiCall& call) {
    const std::vector<std::string>& path = call.path;
    // HEAD is answered like GET.
    const bool get = call.method == "GET" || call.method == "HEAD";
    const bool post = call.method == "POST";
    // The bare path gives the state and is read-only.
    if (path.size() == 1) {
        if (!get) return ConsoleResponse::error(405, "method not allowed");
        return ConsoleResponse::json(200, json::serialize(liveState()));
    }
    const std::string& what = path[1];
    // The recognised paths are two segments with target, flags, open or close, or three segments
    // with buttons and a button name.
    const bool known = path.size() == 2 ? (what == "target" || what == "flags" || what == "open" || what == "close")
                                        : (path.size() == 3 && what == "buttons");
    // A path this module does not know returns nullopt rather than an error.
    if (!known) return std::nullopt;
    // A known path asked with any method other than POST gets 405.
    if (!post) return ConsoleResponse::error(405, "method not allowed");
    if (what == "target") return changeTarget(*call.body);
    if (what == "flags") return changeFlags(*call.body);
    if (what == "buttons") return press(path[2], *call.body);
    // Reached only for open or close, which read no body fields.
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
    // With the keyboard test off, the array is empty.
    if (!tools_.keyboardTest()) return terminals;
    const TerminalRegistry& registry = library_.registry();
    // Slots run from 0 to the registry's count minus one. Each entry carries both the slot and the
    // terminal number.
    for (int slot = 0; static_cast<std::size_t>(slot) < registry.count(); ++slot) {
        const std::string remaining = tools_.keyboard().remaining(slot);
        // A terminal whose remaining keys still equal the whole key list has reported nothing, so
        // it is left out. The page shows the full list once for all such terminals.
        if (remaining == test_lines::KeyList) continue;
        terminals.emplace_back(
            json::object{{"slot", slot}, {"number", registry.numberOf(slot)}, {"remaining", keyLines(remaining, text_)}});
    }
    return terminals;
}

json::value TestWindow::liveState() {
    // Pushed live and returned by every successful call. keyList is the full list the page shows
    // for terminals that are absent from keyboard.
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

// Returns a copy of the script from test_window_page.cpp.
std::string TestWindow::fragment() const { return std::string(testWindowFragment()); }

}  // namespace iplib::console
