/*
 * Serves the main window's JSON API and live state from the shared Library. handle routes each
 * call by its first path segment, its method and its segment count. GET calls go to the read-only
 * views: the terminal list, one terminal, the errors and the settings. POST calls go to the two
 * writers, sendCommand and changeSettings. Every text taken from the library passes through the
 * DisplayText member before it goes into JSON, and typed text passes back through it the other
 * way. liveState reuses terminalList and adds the title, the error display and the library's
 * selected slot, so the page's tree and the API share one shape.
 */
#include "console/main_window.h"

#include "core/text.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>

namespace iplib::console {
namespace json = boost::json;

// Keeps only a reference, so the Library must outlive the window.
MainWindow::MainWindow(Library& library) : library_(library) {}

// Covers the four link states. A value outside them, such as one cast from an integer, falls out
// of the switch to "unknown".
const char* MainWindow::stateName(LinkState state) {
    switch (state) {
        case LinkState::Loaded: return "loaded";
        case LinkState::Connected: return "connected";
        case LinkState::Closing: return "closing";
        case LinkState::Down: return "down";
    }
    return "unknown";
}

// Each line is converted for display. With latestFirst the vector is walked from its end, so
// {"a","b","c"} comes out as ["c","b","a"].
json::array MainWindow::shown(const std::vector<std::string>& lines, bool latestFirst) {
    json::array out;
    out.reserve(lines.size());
    if (latestFirst)
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) out.emplace_back(text_.toDisplay(*it));
    else
        for (const auto& line : lines) out.emplace_back(text_.toDisplay(line));
    return out;
}

json::object MainWindow::terminalList() {
    TerminalRegistry& registry = library_.registry();
    json::array terminals;
    terminals.reserve(registry.count());
    // Slots run from 0 to count()-1. slot stays an int for the JSON and the registry calls and is
    // cast only for the comparison.
    for (int slot = 0; static_cast<std::size_t>(slot) < registry.count(); ++slot) {
        const SlotState& state = registry.state(slot);
        // Here "commands" and "packets" are only queue lengths; terminal() gives their contents.
        terminals.emplace_back(json::object{{"slot", slot},
                                            {"number", registry.numberOf(slot)},
                                            {"label", text_.toDisplay(registry.line(slot))},
                                            {"state", stateName(state.link.state)},
                                            {"commands", state.transmit.queue.size()},
                                            {"packets", state.packets.latest.size()}});
    }
    return {{"count", registry.count()}, {"terminals", std::move(terminals)}};
}

std::optional<ConsoleResponse> MainWindow::terminal(const std::string& slotText) {
    int slot = -1;
    // The whole text must be a decimal integer. "12" gives slot 12, while "12x" leaves end short
    // of the text's end. "", " 12", "+12" or a value too large for int set ec instead. All of
    // these answer 400.
    const auto [end, ec] = std::from_chars(slotText.data(), slotText.data() + slotText.size(), slot);
    if (ec != std::errc() || end != slotText.data() + slotText.size())
        return ConsoleResponse::error(400, "a slot is a number from 0");
    TerminalRegistry& registry = library_.registry();
    // A number that parses but that hasSlot rejects gets 404 rather than 400.
    if (!registry.hasSlot(slot)) return ConsoleResponse::error(404, "no such slot");
    const SlotState& state = registry.state(slot);
    json::array commands;
    for (const QueuedCommand& command : state.transmit.queue) commands.emplace_back(text_.toDisplay(command.shown()));
    json::array packets;
    for (const std::string& packet : state.packets.latest) packets.emplace_back(text_.toDisplay(packet));
    // Both queues are sent with their counts; currentCommand and lastPacket are single strings
    // beside them.
    const json::object answer{{"slot", slot},
                              {"number", registry.numberOf(slot)},
                              {"label", text_.toDisplay(registry.line(slot))},
                              {"state", stateName(state.link.state)},
                              {"commandQueue", std::move(commands)},
                              {"commandCount", state.transmit.queue.size()},
                              {"currentCommand", text_.toDisplay(state.transmit.currentCommand)},
                              {"retryCount", state.transmit.retryCount},
                              {"packetQueue", std::move(packets)},
                              {"packetCount", state.packets.latest.size()},
                              {"lastPacket", text_.toDisplay(state.packets.last)}};
    return ConsoleResponse::json(200, json::serialize(answer));
}

ConsoleResponse MainWindow::sendCommand(const json::value& body) {
    // as_object throws unless the body is a JSON object, and if_contains gives null when "line" is
    // absent.
    const json::value* line = body.as_object().if_contains("line");
    if (!line || !line->is_string()) return ConsoleResponse::error(400, "\"line\" must be a text");
    const json::string& typed = line->as_string();
    // The limit is checked on the typed UTF-8 bytes before conversion, so it counts multi-byte
    // characters at their UTF-8 length.
    if (typed.size() > LinkFiles::MaxCommandLineBytes) return ConsoleResponse::error(413, "command line too long");
    auto bytes = text_.fromInput(std::string_view(typed.data(), typed.size()));
    // fromInput gives no value when a character has no Windows-1252 byte. From here on the method
    // works on the converted bytes.
    if (!bytes) return ConsoleResponse::error(422, "the line holds a character Windows-1252 cannot write");
    // A CR or LF anywhere, or an empty line, is refused with 422 before any ETX is added.
    if (bytes->find_first_of("\r\n") != std::string::npos || bytes->empty())
        return ConsoleResponse::error(422, "one non-empty line is expected");
    // Every line of the command file ends with ETX; a typed line gets it when it lacks it
    // (written as the byte or as its escape "%3%").
    const std::string decoded = text::decodeEscapes(*bytes);
    // Escapes are decoded only for this test, and *bytes keeps them as typed. "0012,TEXT" gets a
    // raw ETX byte appended, while "0012,TEXT%3%" decodes to end in ETX and is left unchanged.
    if (decoded.empty() || decoded.back() != '\x03') *bytes += '\x03';
    // The line is handed to the library as a command-file line. The answer below echoes it, with
    // any added ETX, converted for display.
    library_.processCommandLine(*bytes);
    return ConsoleResponse::json(200, json::serialize(json::object{{"accepted", text_.toDisplay(*bytes)}}));
}

// The error display and the error log are both reversed to latest first; "shown" is one string
// beside them.
json::object MainWindow::errors() {
    return {{"display", shown(library_.op().errorDisplay(), true)},
            {"shown", text_.toDisplay(library_.op().shownError())},
            {"errorLog", shown(library_.logs().errorList(), true)}};
}

json::object MainWindow::settings() {
    const ConnectionTiming& timing = library_.timing();
    return {{"connectInterval", timing.connectInterval()},
            {"reconnectDelay", timing.reconnectDelay()},
            {"totalReconnectSeconds", timing.totalSeconds()},
            {"configFolder", text_.toDisplay(library_.configFolder())},
            {"linkFolder", text_.toDisplay(library_.linkFiles().linkFolder())},
            {"logActivity", library_.logs().activityOn()},
            {"title", text_.toDisplay(library_.op().title())}};
}

namespace {

// An integer field of a settings body; refused (with the reason) unless a whole number.
std::optional<std::string> integerText(const json::value& value, const char* field, std::string& refusal) {
    if (value.is_int64()) return std::to_string(value.as_int64());
    if (value.is_uint64()) return std::to_string(value.as_uint64());
    refusal = std::string("\"") + field + "\" must be a whole number";
    return std::nullopt;
}

}  // namespace

// Every field is checked before any is applied: a refused body changes nothing.
ConsoleResponse MainWindow::changeSettings(const json::value& body) {
    // An empty object changes nothing and still answers with the settings.
    const json::object& fields = body.as_object();
    // Changes go to a copy, so a refusal on a later field leaves the library's timing as it was,
    // even after an earlier field was taken. Keys are checked in the body's order, and the first
    // bad one gives the answer.
    ConnectionTiming timing = library_.timing();
    std::optional<bool> logActivity;
    for (const auto& [key, value] : fields) {
        std::string refusal;
        if (key == "connectInterval" || key == "reconnectDelay") {
            // The field name is passed as the literal that matches key, so the refusal names the
            // field the body used.
            const auto number = integerText(value, key == "connectInterval" ? "connectInterval" : "reconnectDelay",
                                            refusal);
            if (!number) return ConsoleResponse::error(422, refusal);
            const bool taken = key == "connectInterval" ? timing.setIntervalText(*number)
                                                        : timing.setReconnectDelayText(*number);
            // The setter rejected the text, so the message gives the accepted range for that
            // field.
            if (!taken)
                return ConsoleResponse::error(422, key == "connectInterval"
                                                       ? "\"connectInterval\" is 0 to 65535 ms"
                                                       : "\"reconnectDelay\" is 1 to 32766 ticks");
        } else if (key == "logActivity") {
            if (!value.is_bool()) return ConsoleResponse::error(422, "\"logActivity\" must be true or false");
            logActivity = value.as_bool();
        } else {
            return ConsoleResponse::error(422, "unknown setting \"" + std::string(key) + "\"");
        }
    }
    // This is reached only when every key was accepted. The copy then replaces the library's
    // timing, even when nothing in it changed.
    library_.timing() = timing;
    // operatorSwitch runs only when the requested value differs from the current one, so sending
    // the current value switches nothing.
    if (logActivity && *logActivity != library_.logs().activityOn()) library_.logs().operatorSwitch(*logActivity);
    // The answer is the settings after the change, the same object GET returns.
    return ConsoleResponse::json(200, json::serialize(settings()));
}

// path is read at index 0 without a size check, so callers must pass at least one segment. HEAD is
// answered like GET.
std::optional<ConsoleResponse> MainWindow::handle(const ApiCall& call) {
    const std::string& root = call.path[0];
    const bool get = call.method == "GET" || call.method == "HEAD";
    if (root == "terminals" && get && call.path.size() == 1)
        return ConsoleResponse::json(200, json::serialize(terminalList()));
    if (root == "terminals" && get && call.path.size() == 2) return terminal(call.path[1]);
    // POST bodies are dereferenced without a null check, and both sendCommand and changeSettings
    // also need an object.
    if (root == "commands" && call.method == "POST" && call.path.size() == 1) return sendCommand(*call.body);
    if (root == "errors" && get && call.path.size() == 1) return ConsoleResponse::json(200, json::serialize(errors()));
    if (root == "settings" && call.path.size() == 1) {
        if (get) return ConsoleResponse::json(200, json::serialize(settings()));
        if (call.method == "POST") return changeSettings(*call.body);
    }
    // A path of one or two segments that matched no route gets 405, e.g. DELETE /api/settings or
    // GET /api/commands. Deeper paths such as terminals/1/x return nothing and stay unhandled
    // here.
    if (call.path.size() <= 2) return ConsoleResponse::error(405, "method not allowed");
    return std::nullopt;
}

// Starts from terminalList's object, so the live tree has the same fields as GET /api/terminals.
json::value MainWindow::liveState() {
    json::object state = terminalList();
    state["title"] = text_.toDisplay(library_.op().title());
    state["errors"] = shown(library_.op().errorDisplay(), true);
    // The library's selection: the tree follows it, whoever moved it.
    state["selected"] = library_.terminalActions().selectedSlot();
    return state;
}

std::string MainWindow::fragment() const { return std::string(mainWindowFragment()); }

}  // namespace iplib::console
