/*
 * Builds every window of the console for one library and clock inside one heap-held struct, then
 * keeps pointers to them, seen as ConsoleModule, in the list that all() returns. The windows live
 * exactly as long as this object, so every pointer in the list stays valid until the destructor
 * runs. Callers see the list's order, not the order the members are declared in.
 */
#include "console/console_windows.h"

#include "console/bells_window.h"
#include "console/device_list_window.h"
#include "console/error_list_window.h"
#include "console/general_settings_window.h"
#include "console/link_files_window.h"
#include "console/macros_window.h"
#include "console/main_window.h"
#include "console/operator_events.h"
#include "console/packet_replace_window.h"
#include "console/terminal_actions_window.h"
#include "console/terminal_editor_window.h"
#include "console/test_window.h"
#include "console/translator_window.h"
#include "console/ttl_window.h"
#include "console/validation_window.h"

namespace iplib::console {

struct ConsoleWindows::Windows {
    // Most windows get the whole library; the operator events, TTL, device list and error list
    // windows get only the part they read, and the TTL and bells windows also get the clock.
    Windows(Library& library, const Clock& clock)
        : main(library),
          operatorEvents(library.op()),
          terminalActions(library),
          editor(library),
          ttl(library.ttlOutputs(), clock),
          deviceList(library.registry()),
          errorList(library.logs()),
          generalSettings(library),
          linkFiles(library),
          translator(library),
          macros(library),
          bells(library, clock),
          validation(library),
          packetReplace(library),
          test(library) {}

    MainWindow main;
    OperatorEvents operatorEvents;
    TerminalActionsWindow terminalActions;
    TerminalEditorWindow editor;
    TtlWindow ttl;
    DeviceListWindow deviceList;
    ErrorListWindow errorList;
    GeneralSettingsWindow generalSettings;
    LinkFilesWindow linkFiles;
    TranslatorWindow translator;
    MacrosWindow macros;
    BellsWindow bells;
    ValidationWindow validation;
    PacketReplaceWindow packetReplace;
    TestWindow test;
};

ConsoleWindows::ConsoleWindows(Library& library, const Clock& clock)
    : windows_(std::make_unique<Windows>(library, clock)) {
    // After the editor the list goes on with link files through packet replace, then device list,
    // error list, TTL and general settings, with test last; this differs from the declaration
    // order.
    Windows& w = *windows_;
    all_ = {&w.main,       &w.operatorEvents, &w.terminalActions, &w.editor,     &w.linkFiles,
            &w.translator, &w.macros,         &w.bells,           &w.validation, &w.packetReplace,
            &w.deviceList, &w.errorList,      &w.ttl,             &w.generalSettings, &w.test};
}

// Defaulted here, where Windows is a complete type, because the unique_ptr must see the whole type
// to delete it.
ConsoleWindows::~ConsoleWindows() = default;

}  // namespace iplib::console
