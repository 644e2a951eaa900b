// The owner of every subsystem of one library instance, wired together: a test builds a
// whole library on a temporary root with a manual clock and stub transports, and the
// program drives one with real timers. Nothing here waits: the timers call the tick
// functions, which are plain functions of the clock's "now".
#pragma once

#include "automation/automation.h"
#include "core/logs.h"
#include "core/operator.h"
#include "core/settings.h"
#include "core/start_options.h"
#include "core/terminal_list_file.h"
#include "core/terminal_registry.h"
#include "exchange/control_commands.h"
#include "exchange/delays_log.h"
#include "exchange/dispatcher.h"
#include "exchange/durable_acks.h"
#include "exchange/inbound.h"
#include "exchange/link_files.h"
#include "exchange/macros.h"
#include "exchange/packet_delivery.h"
#include "exchange/packet_spool.h"
#include "exchange/status_messages.h"
#include "exchange/terminal_editor.h"
#include "exchange/terminal_rules.h"
#include "exchange/translator.h"
#include "network/board_reset.h"
#include "network/terminal_actions.h"
#include "network/ttl_outputs.h"
#include "platform/clock.h"
#include "platform/file_sync.h"
#include "platform/file_system.h"
#include "platform/io_pool.h"
#include "platform/network.h"
#include "platform/paths.h"
#include "platform/zone_source.h"
#include "terminal_link/clock_sync.h"
#include "terminal_link/connection_manager.h"
#include "terminal_link/main_cycle.h"
#include "terminal_link/receive_path.h"
#include "terminal_link/terminal_links.h"
#include "terminal_link/transmit_cycle.h"
#include "test_tools/test_tools.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace iplib {

inline constexpr const char* LibraryTitle = "IP LIBRARY VERSION: 1.9A";

struct LibraryEnvironment {
    const Clock& clock;
    FileSystem& files;
    Network& network;
    DrivePaths paths;
    std::string programFolder;  // with a trailing "/"
    std::ostream* out = nullptr;  // standard output of the program; null in tests
    // The "-PAUSE[" wait before anything else starts (nothing runs during it); empty
    // means the thread sleeps. Tests give one that moves their clock on.
    std::function<void(double seconds)> pauseBeforeStart = {};
    // Where the group sync of packet lines runs before their ACKs leave. Without both,
    // an ACK leaves as soon as its line is written (the page cache holds it).
    IoPool* ioPool = nullptr;
    FileSyncer* fileSyncer = nullptr;
    bool syncBeforeAck = true;
    // Time-zone rules and the computer's zone; null: the system's (tests choose the zone).
    const ZoneSource* zones = nullptr;
};

class Library {
public:
    enum class StartResult { Running, SecondCopy };

    explicit Library(LibraryEnvironment env);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The start-up sequence. otherCopyRunning is asked unless "-MUL" is given.
    StartResult start(const StartOptions& options, const std::function<bool()>& otherCopyRunning);

    // Timer entry points.
    void mainCycleTick();
    // Milliseconds until the main cycle has something to do (0: at once); the program
    // sleeps that long unless an event comes first.
    std::int64_t mainCycleDueInMs() const;
    void connectionTimerTick();
    void linkPollTick();
    // The service-detection timer (100 ms after another instance was seen).
    void reportSecondCopy();

    // LOAD_CONFIG: the registry rebuilt from the terminal list, then a connection attempt
    // for every slot.
    void loadConfig();
    // The shutdown's first steps: the main window hidden, every open link closed. The
    // program then lets events run for 2 seconds and ends.
    void closeLinks();
    // The last step of a run, after its events: what is kept in memory only is saved or named.
    void finishRun();

    // Asked by the program after each event: the library control command "Q".
    bool endRequested() const { return endRequested_; }
    // Called when the link files see another instance writing the message file; the
    // program starts the 100 ms timer that calls reportSecondCopy(). Left empty, the
    // report is written at the next main-cycle tick. Never write the report from inside
    // this call: it runs within a write to the message file.
    std::function<void()> onSecondCopySeen;

    const std::string& configFolder() const { return configFolder_; }
    const StartOptions& options() const { return options_; }
    const ConnectionTiming& timing() const { return timing_; }
    ConnectionTiming& timing() { return timing_; }
    GeneralSettings& settings() { return settings_; }

    TerminalRegistry& registry() { return registry_; }
    Logs& logs() { return logs_; }
    Operator& op() { return operator_; }
    TerminalListFile& terminalList() { return terminalList_; }
    LinkFiles& linkFiles() { return linkFiles_; }
    PacketSpool& spool() { return spool_; }
    StatusMessages& statusMessages() { return status_; }
    const PacketDelivery& packetDelivery() const { return delivery_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    TransmitList& transmitList() { return transmitList_; }
    TerminalLinks& links() { return links_; }
    TransmitCycle& transmitCycle() { return transmit_; }
    ReceivePath& receivePath() { return receive_; }
    ConnectionManager& connections() { return connections_; }
    MainCycle& mainCycle() { return mainCycle_; }
    ClockSync& clockSync() { return clockSync_; }
    BoardResets& boardResets() { return boardResets_; }
    ControlCommands& controlCommands() { return control_; }
    InboundHandling& inbound() { return inbound_; }
    DelaysLog& delaysLog() { return delays_; }
    TerminalEditor& terminalEditor() { return editor_; }
    TerminalChanges& terminalChanges() { return changes_; }
    PayrollPunchSettings& payrollPunches() { return payroll_; }
    Automation& automation() { return automation_; }
    Bells& bells() { return automation_.bells(); }
    CardValidation& cardValidation() { return automation_.cardValidation(); }
    PacketReplaceList& packetReplaceList() { return automation_.packetReplaceList(); }
    Translator& translator() { return translator_; }
    Macros& macros() { return macros_; }
    TestTools& testTools() { return testTools_; }
    // The operator's actions on terminals and the outputs test of the main window.
    TerminalActions& terminalActions() { return terminalActions_; }
    TtlOutputs& ttlOutputs() { return ttl_; }
    // Null when the environment gives no I/O pool (ACKs then leave at once).
    DurableAcks* durableAcks() { return durableAcks_.get(); }

    // Where a line of FILE_COM.OK goes.
    void processCommandLine(const std::string& line);
    // Lines of FILE_COM.OK handled so far (the program wakes the main cycle when it grows).
    std::uint64_t commandLinesHandled() const { return commandLinesHandled_; }

private:
    // Says at start, once, when the configuration folder takes no files.
    void reportUnwritableConfigFolder();
    void noteIgnoredDatagram(std::size_t bytes, const std::string& from, std::uint16_t port);
    void applyConfigFolder();
    void readMarkerFiles();
    void printSlots();
    std::vector<std::string> startBlockBody() const;
    std::string windowTitle() const;
    void wire();
    void wireDelaysAndEditor();
    const ZoneSource& zones() const;
    void reportComputerZone();
    void wireTranslatorAndMacros();
    void wireTestTools();
    void wireOperatorActions();

    LibraryEnvironment env_;
    StartOptions options_;
    std::string configFolder_;
    bool endRequested_ = false;
    std::uint64_t commandLinesHandled_ = 0;
    bool boardConfigEnable_ = false;  // SW_UDP_RX_OFF
    bool patch1_ = false;
    bool patch2_ = false;
    bool validationEdition_ = false;
    bool secondCopyReportDue_ = false;  // seen without onSecondCopySeen: reported at the next tick
    std::unique_ptr<SystemZones> systemZones_;  // when the environment gives no zone source

    Operator operator_;
    TerminalRegistry registry_;
    Logs logs_;
    TerminalListFile terminalList_;
    SettingsFile settingsFile_;
    GeneralSettings settings_;
    PauseSettings pause_;
    ConnectionTiming timing_;
    LinkFiles linkFiles_;
    PacketSpool spool_;
    StatusMessages status_;
    Dispatcher dispatcher_;
    PacketDelivery delivery_;
    TransmitList transmitList_;
    TerminalLinks links_;
    TransmitCycle transmit_;
    ClockSync clockSync_;
    ReceivePath receive_;
    BoardResets boardResets_;
    ConnectionManager connections_;
    MainCycle mainCycle_;
    TerminalRules rules_;
    TerminalChanges changes_;
    ControlCommands control_;
    DelaysLog delays_;
    TerminalEditor editor_;
    PayrollPunchSettings payroll_;
    InboundHandling inbound_;
    Automation automation_;
    Translator translator_;
    Macros macros_;
    TestTools testTools_;
    TerminalActions terminalActions_;
    TtlOutputs ttl_;
    std::unique_ptr<UdpEndpoint> udpSender_;
    bool datagramsIgnoredLogged_ = false;
    std::uint64_t datagramsIgnoredUnlogged_ = 0;
    std::int64_t lastIgnoredDatagramLogMs_ = 0;
    std::unique_ptr<DurableAcks> durableAcks_;
};

}  // namespace iplib
