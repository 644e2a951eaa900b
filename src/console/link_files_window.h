// The "DATA EXCHANGE FOLDER" window: the link folder the customer's software and the
// library exchange their files in, which of the six link files exist ("= Mean file
// exist"), the folder error the status messages raise, the operator's folder choice and
// "SAVE CONFIGURATION"; and the delays log's pending measurements, which a click empties.
//
// The folder is typed (the page cannot browse the server's folders): the library tries
// to write "TST.TST" there and, when it cannot, falls back to "C:\" (the drive root).
// Closing the window with an unsaved choice asks "SAVE CONFIG ?" (on the page).
//
// API (JSON):
//   GET  /api/linkfiles                {"folder", "configFolder", "files": [{"name","exists"}],
//                                       "folderError", "unsaved", "visible", "delays": [[fields]],
//                                       "delaysHeader" (the delays file's header line)}
//   POST /api/linkfiles/folder         {"folder": text}: the typed folder, confirmed;
//                                       {"written": whether the test write worked, ...the state}
//   POST /api/linkfiles/save           {}: writes LINK.CFG
//   POST /api/linkfiles/open, /close   {}: the window shown or hidden (the library's record)
//   POST /api/linkfiles/delays/clear   {}: the pending delay measurements dropped
#pragma once

#include "app/library.h"
#include "console/console_module.h"
#include "console/display_text.h"

namespace iplib::console {

class LinkFilesWindow final : public ConsoleModule {
public:
    // A folder text; a path longer than Linux takes is no folder.
    static constexpr std::size_t MaxFolderBytes = 4096;

    explicit LinkFilesWindow(Library& library) : library_(library) {}

    std::string name() const override { return "linkfiles"; }
    std::optional<ConsoleResponse> handle(const ApiCall& call) override;
    boost::json::value liveState() override;
    std::string fragment() const override;

private:
    boost::json::object state();
    ConsoleResponse typeFolder(const boost::json::value& body);

    Library& library_;
    DisplayText text_;
};

// The window's page fragment (link_files_window_page.cpp).
std::string_view linkFilesWindowFragment();

}  // namespace iplib::console
