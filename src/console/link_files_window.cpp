/*
 * Serves the "DATA EXCHANGE FOLDER" window's JSON. state() gathers the link folder, each link
 * file's presence, the folder error, the unsaved flag, the window's visibility and the pending
 * delay measurements split into fields. handle() answers GET with that state and routes POSTs to
 * typeFolder() or to the save, open, close and delays/clear actions. Every successful answer is a
 * fresh state(), so the page redraws from what the library holds after the change.
 */
#include "console/link_files_window.h"

#include "console/body_fields.h"

#include <boost/json.hpp>

#include <array>

namespace iplib::console {
namespace json = boost::json;

namespace {

// In the order of LinkFiles::presence().
constexpr std::array<const char*, 6> LinkFileNames = {"FILE_PAQ.TMP", "FILE_PAQ.OK",  "FILE_MSG.TMP",
                                                      "FILE_MSG.OK",  "FILE_COM.TMP", "FILE_COM.OK"};

// A body that carries nothing: refused when it carries anything.
std::optional<ConsoleResponse> refusedUnlessEmpty(const json::value& body) {
    BodyFields fields(body, {});
    if (fields.refused()) return fields.refusal();
    return std::nullopt;
}

}  // namespace

json::object LinkFilesWindow::state() {
    const LinkFiles& links = library_.linkFiles();
    json::array files;
    // The index walks LinkFileNames and presence() together, so the names must stay in
    // presence()'s order.
    for (std::size_t i = 0; i < LinkFileNames.size(); ++i)
        files.emplace_back(json::object{{"name", LinkFileNames[i]}, {"exists", links.presence()[i]}});
    // Each measurement as its tab-separated fields.
    json::array delays;
    for (const std::string& entry : library_.delaysLog().shownEntries()) {
        json::array fields;
        // Splits at each tab. For "a\tb\tc": the tab at 1 gives "a" and start 2, the tab at 3
        // gives "b" and start 4, and no tab is left, so substr(4, npos) gives "c". A trailing tab
        // yields a last empty field, and an empty entry yields one empty field.
        for (std::size_t start = 0;;) {
            const std::size_t tab = entry.find('\t', start);
            fields.emplace_back(text_.toDisplay(entry.substr(start, tab == std::string::npos ? tab : tab - start)));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        delays.emplace_back(std::move(fields));
    }
    return {{"folder", text_.toDisplay(links.linkFolder())},
            {"configFolder", text_.toDisplay(library_.configFolder())},
            {"files", std::move(files)},
            {"folderError", library_.statusMessages().folderError()},
            {"unsaved", links.unsavedChoice()},
            {"visible", library_.op().visible(Window::LinkFiles)},
            {"delays", std::move(delays)},
            {"delaysHeader", DelaysLog::Header}};
}

ConsoleResponse LinkFilesWindow::typeFolder(const json::value& body) {
    BodyFields fields(body, {"folder"});
    // The folder is required, at most MaxFolderBytes, with no control bytes and not blank; any
    // refusal returns before the library is touched.
    const auto folder = fields.text("folder", {.maxBytes = MaxFolderBytes, .controlBytes = false, .blank = false}, BodyFields::Required);
    if (fields.refused()) return fields.refusal();
    // written reports the library's test write. The state read next shows the folder the library
    // actually kept, which can be the fallback rather than the typed text.
    const bool written = library_.linkFiles().typeFolder(*folder);
    json::object answer = state();
    answer["written"] = written;
    return ConsoleResponse::json(200, json::serialize(answer));
}

std::optional<ConsoleResponse> LinkFilesWindow::handle(const ApiCall& call) {
    // HEAD is answered like GET.
    const bool get = call.method == "GET" || call.method == "HEAD";
    const std::vector<std::string>& path = call.path;
    if (path.size() == 1) {
        if (!get) return ConsoleResponse::error(405, "method not allowed");
        return ConsoleResponse::json(200, json::serialize(state()));
    }
    // path[0] is the window's own name. Two segments give the action itself, three are joined as
    // "delays/clear", and any other length gives "", which matches no action.
    const std::string action = path.size() == 2 ? path[1] : path.size() == 3 ? path[1] + "/" + path[2] : "";
    // An unknown action returns nullopt before the method is checked, so a wrong path is never
    // answered 405 by this window.
    if (action != "folder" && action != "save" && action != "open" && action != "close" && action != "delays/clear")
        return std::nullopt;
    if (call.method != "POST") return ConsoleResponse::error(405, "method not allowed");
    if (action == "folder") return typeFolder(*call.body);
    // Every action but "folder" takes an empty body, and a refusal here comes before any change is
    // made.
    if (auto refusal = refusedUnlessEmpty(*call.body)) return *refusal;
    // A failed save answers 500 without the state, and the remaining actions do not run.
    if (action == "save" && !library_.linkFiles().saveConfiguration())
        return ConsoleResponse::error(500, "LINK.CFG could not be written (see the error log)");
    // Open and close share one call, with the boolean choosing shown or hidden.
    if (action == "open" || action == "close") library_.op().setVisible(Window::LinkFiles, action == "open");
    if (action == "delays/clear") library_.delaysLog().clear();
    return ConsoleResponse::json(200, json::serialize(state()));
}

json::value LinkFilesWindow::liveState() { return state(); }

std::string LinkFilesWindow::fragment() const { return std::string(linkFilesWindowFragment()); }

}  // namespace iplib::console
