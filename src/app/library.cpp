#include "app/library.h"

#include "core/config_folder.h"
#include "core/text.h"
#include "platform/host.h"
#include "terminal_link/frames.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <thread>

namespace iplib {
namespace {

std::uint16_t portFromEnvironment(const char* name, std::uint16_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    const auto n = text::numericValue(v);
    return n > 0 && n < 65536 ? static_cast<std::uint16_t>(n) : fallback;
}

// The answer timeout as the operator sees it, in seconds ("0.4", "1", "1.5").
std::string secondsShown(int tenths) {
    std::ostringstream s;
    s << tenths / 10.0;
    return s.str();
}

}  // namespace

Library::Library(LibraryEnvironment env)
    : env_(std::move(env)),
      systemZones_(env_.zones ? nullptr : std::make_unique<SystemZones>()),
      operator_(env_.out),
      registry_(env_.clock),
      logs_(env_.files, env_.clock, operator_, registry_),
      terminalList_(env_.files, registry_, logs_),
      settingsFile_(env_.files, env_.paths),
      linkFiles_(env_.files, env_.clock, logs_, env_.paths),
      spool_(linkFiles_, env_.files, logs_, env_.clock),
      status_(linkFiles_, env_.clock, logs_),
      dispatcher_(registry_, logs_, env_.clock),
      delivery_(registry_, logs_, spool_),
      links_(registry_, logs_, env_.network),
      transmit_(registry_, logs_, transmitList_, links_, dispatcher_, settings_),
      clockSync_(registry_, logs_, dispatcher_, zones()),
      receive_(registry_, logs_, env_.clock, links_, transmitList_, transmit_, clockSync_, delivery_, settings_),
      boardResets_(registry_, logs_),
      connections_(registry_, logs_, env_.clock, links_, timing_, settings_, receive_, clockSync_, dispatcher_,
                   boardResets_),
      mainCycle_(registry_, logs_, operator_, env_.files, transmitList_, links_, transmit_, receive_, clockSync_,
                 settings_),
      rules_(registry_, zones()),
      changes_(registry_, terminalList_, links_, rules_),
      control_(registry_, terminalList_, dispatcher_, changes_, operator_, logs_, env_.clock,
               mainCycle_.prioritySlot()),
      delays_(env_.files, env_.clock, logs_),
      editor_(changes_, registry_, operator_, logs_, env_.network),
      inbound_(registry_, dispatcher_, env_.paths, env_.clock, payroll_),
      automation_(dispatcher_, logs_, operator_, env_.files, env_.paths, env_.clock, pause_, configFolder_),
      translator_(registry_, logs_, env_.files, env_.clock),
      macros_(dispatcher_, env_.files, logs_, operator_),
      testTools_(env_.clock, operator_),
      terminalActions_(registry_, links_, changes_, editor_, boardResets_, mainCycle_, terminalList_, logs_,
                       env_.clock),
      ttl_(dispatcher_) {
    wire();
}

Library::~Library() = default;

void Library::wire() {
    operator_.setTitle(LibraryTitle);
    logs_.setStartBlockBody([this] { return startBlockBody(); });
    logs_.setEcho(env_.out);
    dispatcher_.setPacketDelivery(&delivery_);
    delivery_.setReactions([this](int slot) { inbound_.onLastPacket(slot); });
    linkFiles_.setPacketTransform([this](std::string& line) { return inbound_.transform(line); });
    control_.setHooks({.postStatus = [this](const std::string& line) { status_.add(line); },
                       .sendMacro = [this](const std::string& number,
                                           const std::string& name) { macros_.send(number, name); },
                       .endProcess = [this] { endRequested_ = true; },
                       .internetCloud = [this] { return settings_.internetCloud; },
                       .delaysCommandReceived = [this](const std::string& number) { delays_.commandReceived(number); },
                       .ddeCommandItemBlocks = {},
                       .mobileEntries = {},
                       .bridgeEntries = {}});
    delivery_.setFingerprintSync(&settings_.fingerprintSync);
    linkFiles_.setCommandLineHandler([this](const std::string& line) { processCommandLine(line); });
    // The handler runs inside a write to the message file, and the report is itself a
    // status message: written from here it would meet the other copy's stamp again and
    // report again without end (and write into the message queue while it is being
    // written). So the report always comes later: from the program's 100 ms timer, or
    // from the next tick.
    linkFiles_.setSecondCopyHandler([this] {
        if (onSecondCopySeen) onSecondCopySeen();
        else secondCopyReportDue_ = true;
    });
    clockSync_.setBoardConfigOff([this] { boardConfigEnable_ = false; });
    if (env_.ioPool && env_.fileSyncer) {
        durableAcks_ = std::make_unique<DurableAcks>(env_.syncBeforeAck, *env_.fileSyncer, *env_.ioPool,
                                                     [this](const std::string& text) {
                                                         logs_.error(text, NO_TERMINAL_INDEX);
                                                     });
        auto noteAppended = [this](const std::string& path) { durableAcks_->noteAppended(path); };
        linkFiles_.setPacketAppendObserver(noteAppended);
        spool_.setAppendObserver(noteAppended);
    }
    receive_.setHooks({.identifyCallIn = {},
                       .commandAcknowledged =
                           [this](const std::string& number) { delays_.commandAcknowledged(number); },
                       .acknowledgeWhenStored = [this](std::function<void()> sendAck) {
                           if (durableAcks_) durableAcks_->whenDurable(std::move(sendAck));
                           else sendAck();
                       }});
    connections_.setHooks({.postStatus = [this](const std::string& line) { status_.add(line); },
                           .sendConnectMacros =
                               [this](int slot) { macros_.sendConnectMacros(registry_.numberOf(slot)); },
                           .releaseCallIn = {}});
    mainCycle_.setHooks({.bells = [this](const DateTime& now) { automation_.checkBells(now); },
                         .releaseCallIn = {},
                         .everyTick =
                             [this](const DateTime& now) {
                                 spool_.tick(now);
                                 status_.tick(now);
                                 if (secondCopyReportDue_) {
                                     secondCopyReportDue_ = false;
                                     reportSecondCopy();
                                 }
                             },
                         .everySecond = {}});
    automation_.plugInto(inbound_);
    wireDelaysAndEditor();
    wireTranslatorAndMacros();
    wireTestTools();
    wireOperatorActions();
}

void Library::wireDelaysAndEditor() {
    delivery_.setDelayRecord(
        [this](const std::string& number, const std::string& packet) { delays_.packetArrived(number, packet); });
    editor_.setHooks({.internetCloud = [this] { return settings_.internetCloud; },
                      .reconnect = [this](int slot) { connections_.reconnectOrKeepAlive(slot); },
                      .refreshView = {}});
}

const ZoneSource& Library::zones() const { return env_.zones ? *env_.zones : *systemZones_; }

// Named zones of terminals are computed from the computer's zone: a wrong one shifts them all.
void Library::reportComputerZone() {
    const std::string problem = zones().computerZoneProblem();
    if (!problem.empty()) logs_.error("TIME ZONE: " + problem, NO_TERMINAL_INDEX);
}

void Library::wireTranslatorAndMacros() {
    translator_.setFakePacketSink([this](int slot, const std::string& packet) {
        delivery_.deliverFabricated(slot, packet, Translator::FakePacketLogPrefix);
    });
    dispatcher_.setHooks({.translate =
                              [this](std::string& line) {
                                  macros_.beforeDispatch(line);
                                  translator_.translate(line);
                              },
                          .addToLastCommands = [this](const std::string& line) { translator_.addToLastCommands(line); },
                          .toBridges = {},
                          .toMobileDevices = {}});
}

// The test tools send through the dispatcher like every other source of commands; only
// the hardware-address request goes to the network boards' port.
void Library::wireTestTools() {
    testTools_.setHooks({.sendLine = [this](const std::string& line) { dispatcher_.dispatch(line); },
                         .setAllClocks = [this] { clockSync_.queueClockCommands("*", env_.clock.now()); },
                         // No bridge list yet: the bridge test finds no bridge.
                         .bridgeNumbers = [] { return std::vector<std::string>{}; },
                         .broadcastToBoards = [this](const std::string& datagram) { boardResets_.broadcast(datagram); },
                         .slotCount = [this] { return registry_.count(); }});
    inbound_.reactions().testTools = [this](int slot, const std::string& packet) { testTools_.onPacket(slot, packet); };
    mainCycle_.setPeriodicTest([this] { testTools_.everySecond(); });
}

void Library::wireOperatorActions() {
    // One removal for the operator's remove and the delete command "D" (the call-in
    // server sets its release of call-in slots with setCallInRelease).
    changes_.setHooks({.offerAddress = [this](const std::string& address) { editor_.offerAddress(address); },
                       .reload = [this] { loadConfig(); }});
    terminalActions_.setHooks({.saveSettings = [this] { settingsFile_.save(settings_); },
                               .runMainCycle = [this] { mainCycleTick(); }});
    mainCycle_.setViewListener([this](int) { terminalActions_.refreshSelectedNumber(); });

    // The test window's terminal number field takes the number of the terminal selected
    // on the main window ("*" when the slot holds none); the macros have no such field.
    terminalActions_.setNumberFieldsListener([this](const std::string& field) { testTools_.setTarget(field); });
}

void Library::processCommandLine(const std::string& line) {
    ++commandLinesHandled_;
    control_.processLine(line);
}

Library::StartResult Library::start(const StartOptions& options, const std::function<bool()>& otherCopyRunning) {
    options_ = options;

    // 1. Wait before anything else, without handling events.
    if (options_.pauseSeconds && *options_.pauseSeconds > 0) {
        if (env_.pauseBeforeStart) env_.pauseBeforeStart(*options_.pauseSeconds);
        else std::this_thread::sleep_for(std::chrono::duration<double>(*options_.pauseSeconds));
    }
    // Read after the pause: a reference from before it would make the pause a clock jump.
    const DateTime now = env_.clock.now();

    // 2. Options of the bridge (read where they are used) and of the doubled commands.
    control_.setPasDouble(options_.neverSendTwice);

    // 3. The clock-jump reference; the connection timing starts from its defaults.
    clockSync_.setReference(now);
    timing_.resetToDefault();

    // 4. The configuration folder; on a first run the old files are copied in.
    const ConfigFolderChoice choice = settleConfigFolder(options_, env_.paths, env_.programFolder, env_.files);
    configFolder_ = choice.folder;
    applyConfigFolder();
    if (!choice.notCreated.empty()) {
        const std::string message = "Unable to create the configuration folder: " + choice.notCreated;
        logs_.error(message, NO_TERMINAL_INDEX);
        logs_.showError(message);
    } else {
        reportUnwritableConfigFolder();
    }
    if (choice.firstRun) {
        settingsFile_.load(settings_, pause_);
        if (withTrailingSlash(env_.paths.toLocal(settings_.templateFolder)) == env_.programFolder)
            settings_.templateFolder = configFolder_;
        settingsFile_.save(settings_);
    }

    // 5. The link files: LINK.CFG and the poll.
    linkFiles_.start();

    // 6. Marker files and the options that change the editions.
    readMarkerFiles();

    // 7. One copy per computer unless "-MUL".
    if (!options_.multipleCopies && otherCopyRunning && otherCopyRunning()) return StartResult::SecondCopy;

    // 8. From here on a failing step switches "BoardConfig ENABLE" on and start-up goes on.
    const char* senderAddress = "0.0.0.0";
    udpSender_ = env_.network.makeUdpEndpoint();
    if (!udpSender_->bind(senderAddress, 0, [this](std::string_view datagram, const std::string& from, std::uint16_t port) {
            noteIgnoredDatagram(datagram.size(), from, port);
        })) {
        boardConfigEnable_ = true;
        udpSender_.reset();
    }
    boardResets_.setSender(udpSender_.get(), portFromEnvironment("IPLIB_BOARD_UDP_PORT", BoardResets::DefaultBoardPort));
    //   8.1 the terminal list, with a connection attempt for every terminal;
    loadConfig();
    printSlots();
    //   8.2 the general settings;
    settingsFile_.load(settings_, pause_);
    //   8.3 the error list, library list and translator windows (hidden);
    translator_.load();
    //   8.4 the logs, when the marker file asks for them;
    if (env_.files.exists(env_.paths.toLocal("C:\\LOG_ALL_VESKAL.TXT"))) logs_.setAll(true);
    reportComputerZone();
    //   8.5 the call-in listener; 8.6 the UDP receive socket; 8.7 the broadcast sender;
    //   8.8 the discovery broadcast: added with the network services.

    // 9. The first terminal in the operator's view; the bridge and mobile windows.
    // 10. The main cycle's tenth-second reference.
    mainCycle_.startReference(env_.clock.now());
    // 11. The validation and packet search-and-replace lists.
    automation_.loadLists();
    // 12. Bridge relay options: read where they are used.

    // Packets a previous run could not write go out first.
    spool_.restore();
    return StartResult::Running;
}

void Library::reportUnwritableConfigFolder() {
    // A folder mounted read-only, or one this user may not write, still lets the library
    // run on what it reads; the operator has to know at once what it cannot keep, rather
    // than find it out from a setting lost at the next start or a spool that never was.
    const std::string probe = configFolder_ + ".iplib-write-test";
    if (env_.files.append(probe, "")) {
        env_.files.remove(probe);
        return;
    }
    const std::string message = "CONFIGURATION FOLDER NOT WRITABLE: " + configFolder_ +
                                " (the library runs on what it read; settings, logs, the console token and "
                                "the packet spool are not saved there)";
    logs_.error(message, NO_TERMINAL_INDEX);
    logs_.showError(message);
}

void Library::applyConfigFolder() {
    logs_.setConfigFolder(configFolder_);
    terminalList_.setConfigFolder(configFolder_);
    settingsFile_.setConfigFolder(configFolder_);
    linkFiles_.setConfigFolder(configFolder_);
    spool_.setConfigFolder(configFolder_);
    mainCycle_.setConfigFolder(configFolder_);
    translator_.setConfigFolder(configFolder_);
    macros_.setConfigFolder(configFolder_);
}

void Library::readMarkerFiles() {
    auto present = [this](const char* name) { return env_.files.exists(configFolder_ + name); };
    if (present("HIDE_LIB.TXT")) operator_.setVisible(Window::Main, false);
    patch1_ = present("ORVELLCOPATCH.TXT");
    patch2_ = present("ORVELLCOPATCH2.TXT");
    dispatcher_.enablePatches(patch1_, patch2_);
    inbound_.setAmanoMtx10(options_.amanoMtx10);
    validationEdition_ = present("VeskalLibVal.txt");
    inbound_.setNethris(options_.nethris);
    operator_.setTitle(windowTitle());
}

std::string Library::windowTitle() const {
    std::string title = LibraryTitle;
    if (options_.nethris) title = text::replaceAll(title, "VERSION", "VERSION CGI PAIE");
    else if (validationEdition_) title = text::replaceAll(title, "VERSION", "VERSION WITH VALIDATION");
    if (patch1_) title += "   [ORVELLCO PATCH MENU]";
    if (patch2_) title += "   [ORVELLCO2 PATCH MENU]";
    return title;
}

void Library::printSlots() {
    if (!env_.out) return;
    *env_.out << "(" << registry_.count() << ")\n";
    for (std::size_t s = 0; s < registry_.count(); ++s)
        *env_.out << "SLOT " << s << ": " << registry_.line(static_cast<int>(s)) << "\n";
    *env_.out << std::flush;
}

std::vector<std::string> Library::startBlockBody() const {
    std::vector<std::string> lines;
    for (const auto& l : registry_.lines()) lines.push_back("QBX: " + l);
    for (const auto& pair : translator_.pairs())
        lines.push_back("Search[" + pair.search + "] Replace by[" + pair.replacement + "]");
    lines.push_back("Protocol Timeout:" + secondsShown(settings_.answerTimeout));
    lines.push_back("PC IP:" + localIpv4Address());
    const auto& autoConfig = terminalList_.autoConfig();
    if (!autoConfig.autoIp) {
        lines.push_back("Automatic IP Config: OFF");
    } else {
        std::string marks;
        for (bool on : autoConfig.selectors) marks += on ? 'X' : 'O';
        lines.push_back("Automatic IP Config: ON =[" + marks + "]");
    }
    lines.push_back("EXE PRG DIR:" + configFolder_);
    lines.push_back("FILES LINK DIR: " + linkFiles_.linkFolder());
    lines.push_back(std::string("Bridge Bell TCP: ") + (options_.bridgeNoTcp ? " 0" : " 1"));
    lines.push_back(std::string("Bridge Bell UDP: ") + (options_.bridgeNoUdp ? " 0" : " 1"));
    return lines;
}

void Library::loadConfig() {
    terminalList_.load();
    connections_.reconnectAll();
    // The selected slot may hold another terminal now.
    terminalActions_.refreshSelectedNumber();
}

void Library::mainCycleTick() {
    // Before the cycle, so that the chaser's lines reach the terminals' queues in this tick.
    ttl_.tick(env_.clock.steadyMilliseconds());
    mainCycle_.tick(env_.clock.now());
    automation_.reloadListsWhenDue();
    macros_.tick();
    testTools_.tick();
    // One group sync for every packet line the tick (and the events before it) wrote.
    if (durableAcks_) durableAcks_->endOfTick();
}

std::int64_t Library::mainCycleDueInMs() const {
    // Packets and status messages that wait for the link folder are retried by the tick.
    if (spool_.pending() > 0 || status_.waiting() > 0) return 1;
    // Connect macros on their way and an edited macro's save run at the next tick.
    if (macros_.workDue()) return 0;
    // The bells' break countdown steps on steady time, off the second boundaries.
    const std::int64_t steadyMs = env_.clock.steadyMilliseconds();
    // The bells' break, the test tools' repeats and the outputs chaser step on steady time.
    return std::min({mainCycle_.timeUntilDueMs(env_.clock.now(), steadyMs), automation_.dueInMs(),
                     testTools_.dueInMs(), ttl_.dueInMs(steadyMs)});
}
void Library::connectionTimerTick() { connections_.connectionTimerTick(); }
void Library::linkPollTick() { linkFiles_.pollTick(env_.clock.now()); }

void Library::reportSecondCopy() {
    const DateTime now = env_.clock.now();
    status_.add("0000,09-Library already loaded in service " + now.ddmmyyyy() + " " + now.hhmmss() + frames::ETX);
    logs_.showError("ERROR: Library already loaded in service");
}

void Library::finishRun() { spool_.saveAtStop(); }

void Library::closeLinks() {
    operator_.setVisible(Window::Main, false);
    links_.closeAll();
}

// Nothing listens for datagrams on the board-reset sender's port (the boards' own answers
// come there too): each one is named, the first at once, then at most one line a minute
// with the count of the others, so a chatty network cannot fill the error log.
void Library::noteIgnoredDatagram(std::size_t bytes, const std::string& from, std::uint16_t port) {
    const std::int64_t nowMs = env_.clock.steadyMilliseconds();
    ++datagramsIgnoredUnlogged_;
    if (datagramsIgnoredLogged_ && nowMs - lastIgnoredDatagramLogMs_ < 60'000) return;
    logs_.error("UDP DATAGRAM IGNORED, NOTHING RECEIVES ON THIS PORT: " + std::to_string(bytes) + " bytes from " + from +
                    ":" + std::to_string(port) +
                    (datagramsIgnoredUnlogged_ > 1 ? " (" + std::to_string(datagramsIgnoredUnlogged_ - 1) +
                                                          " more since the last line)"
                                                    : std::string()),
                NO_TERMINAL_INDEX);
    datagramsIgnoredLogged_ = true;
    datagramsIgnoredUnlogged_ = 0;
    lastIgnoredDatagramLogMs_ = nowMs;
}

}  // namespace iplib
