#include "app/program.h"

#include "app/config_check.h"
#include "app/library.h"
#include "app/waking_network.h"
#include "console/console.h"
#include "platform/asio_network.h"
#include "platform/event_loop.h"
#include "platform/file_sync.h"
#include "platform/folder_watch.h"
#include "platform/io_pool.h"
#include "platform/loopback_guard.h"
#include "platform/process.h"
#include "platform/service_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace iplib {
namespace {

using std::chrono::milliseconds;

class Program {
public:
    explicit Program(const std::string& commandLine)
        : options_(StartOptions::parse(commandLine)),
          network_(loop_, LoopbackGuard::fromEnvironment(),
                   [this](const std::string& refused) {
                       if (library_) library_->logs().error("LOOPBACK GUARD REFUSED:" + refused, NO_TERMINAL_INDEX);
                       std::cout << "[guard] refused " << refused << std::endl;
                   }),
          wakingNetwork_(network_, [this] { wakeMainCycle(); }), ioPool_(loop_, 1),
          folderWatch_(loop_, {.changed = [this](const std::string& name) { linkFolderChanged(name); },
                               .stopped = [this](const std::string& reason) { linkFolderWatchEnded(reason); }}),
          mainCycleTimer_(loop_), linkPollTimer_(loop_), connectionTimer_(loop_), secondCopyTimer_(loop_),
          shutdownTimer_(loop_) {}

    int run() {
        raiseOpenFilesLimit(8192);
        LibraryEnvironment environment{clock_, files_, wakingNetwork_, DrivePaths(DrivePaths::defaultRoot()),
                                       programFolder(), &std::cout};
        environment.ioPool = &ioPool_;
        environment.fileSyncer = &fileSyncer_;
        environment.syncBeforeAck = syncBeforeAckSetting(std::getenv("IPLIB_SYNC_BEFORE_ACK"));
        library_ = std::make_unique<Library>(std::move(environment));
        const auto result = library_->start(options_, [this] {
            lock_ = SingleCopyLock::acquire();
            return lock_ == nullptr;
        });
        if (result == Library::StartResult::SecondCopy) return finish();
        if (options_.multipleCopies) lock_ = SingleCopyLock::announce();
        startConsole();
        std::cout << "IP library running; configuration folder " << library_->configFolder() << std::endl;

        library_->onSecondCopySeen = [this] {
            secondCopyTimer_.start(milliseconds(100), [this] { library_->reportSecondCopy(); });
        };
        watchLinkFolder();
        linkPollTimer_.start(milliseconds(folderWatch_.watching() ? 1000 : 1), [this] { pollLinkFolder(); });
        runMainCycle();
        connectionTimer_.start(milliseconds(library_->timing().connectInterval()), [this] {
            library_->connectionTimerTick();
            const milliseconds wanted(library_->timing().connectInterval());
            if (connectionTimer_.period() != wanted) connectionTimer_.setPeriod(wanted);
        });
        signals_ = std::make_unique<ShutdownSignals>(loop_, [this] { shutdown(); });
        tellServiceManagerReady();
        loop_.run();
        if (!shuttingDown_) ServiceManager::notify("STOPPING=1");  // the control command "Q"
        return finish();
    }

private:
    // The console's address (with its token) is printed before anything else a person
    // reads; a console that cannot start is named in the error log and the library runs on.
    void startConsole() {
        std::string error;
        const auto settings = console::consoleSettings(std::getenv("IPLIB_CONSOLE_ADDRESS"),
                                                       std::getenv("IPLIB_CONSOLE_PORT"),
                                                       LoopbackGuard::fromEnvironment().on(), &error);
        if (settings) {
            console_ = std::make_unique<console::Console>(loop_, *library_, clock_);
            if (console_->start(*settings, &error)) {
                std::cout << "CONSOLE: " << console_->url() << std::endl;
                console_->setAfterAction([this] { wakeMainCycle(); });
                return;
            }
            console_.reset();
        }
        library_->logs().error("CONSOLE NOT STARTED:" + error, NO_TERMINAL_INDEX);
    }

    // The terminal list is loaded and the links are being started: a service manager
    // may now count the library as running, and watch its event thread.
    void tellServiceManagerReady() {
        ServiceManager::notify("READY=1");
        if (const auto interval = ServiceManager::watchdogInterval()) {
            watchdog_ = std::make_unique<ServiceWatchdog>(loop_, *interval, [] { ServiceManager::notify("WATCHDOG=1"); });
            watchdog_->start();
        }
    }

    // The main cycle runs when it has something due, at most once a millisecond: after
    // each tick it says how long it may sleep, and any event (bytes from a terminal, a
    // command file) brings it forward.
    void runMainCycle() {
        lastTickMs_ = clock_.steadyMilliseconds();
        library_->mainCycleTick();
        if (library_->endRequested()) {
            loop_.stop();
            return;
        }
        scheduleMainCycleIn(library_->mainCycleDueInMs());
    }

    void scheduleMainCycleIn(std::int64_t dueInMs) {
        const std::int64_t now = clock_.steadyMilliseconds();
        const std::int64_t at = std::max(now + dueInMs, lastTickMs_ + 1);
        if (mainCycleTimer_.pending() && at >= mainCycleAtMs_) return;
        mainCycleAtMs_ = at;
        mainCycleTimer_.start(milliseconds(at - now), [this] { runMainCycle(); });
    }

    void wakeMainCycle() {
        if (library_) scheduleMainCycleIn(0);
    }

    // The link folder is watched where the file system tells of changes (the poll then
    // runs on each change of a ready file, and once a second for safety); elsewhere (a
    // network share) and after any watch failure it is polled every millisecond, and
    // the watch is tried again once a second.
    void watchLinkFolder() {
        const std::string folder = library_->linkFiles().linkFolder();
        watchedFolder_ = folder;
        lastWatchTryMs_ = clock_.steadyMilliseconds();
        std::string reason;
        if (folderWatch_.start(folder, &reason)) return;
        if (reason != lastWatchFailure_)
            library_->logs().error("LINK FOLDER NOT WATCHED, POLLED EVERY MILLISECOND: " + reason, NO_TERMINAL_INDEX);
        lastWatchFailure_ = reason;
    }

    void linkFolderChanged(const std::string& name) {
        // The library's own appends to its work files say nothing new.
        if (name == "FILE_COM.OK" || name == "FILE_PAQ.OK" || name == "FILE_MSG.OK") pollLinkFolder();
    }

    void linkFolderWatchEnded(const std::string& reason) {
        library_->logs().error("LINK FOLDER WATCH ENDED, POLLED EVERY MILLISECOND: " + reason, NO_TERMINAL_INDEX);
        lastWatchFailure_ = reason;
        linkPollTimer_.setPeriod(milliseconds(1));
    }

    // A command read from the link folder is handled in the tick that follows at once.
    void pollLinkFolder() {
        const auto linesBefore = library_->commandLinesHandled();
        library_->linkPollTick();
        if (library_->commandLinesHandled() != linesBefore) wakeMainCycle();
        if (library_->endRequested()) loop_.stop();
        const bool moved = library_->linkFiles().linkFolder() != watchedFolder_;
        const bool retryDue = !folderWatch_.watching() && clock_.steadyMilliseconds() - lastWatchTryMs_ >= 1000;
        if (moved || retryDue) {
            watchLinkFolder();
            linkPollTimer_.setPeriod(milliseconds(folderWatch_.watching() ? 1000 : 1));
        }
    }

    // Accepted syncs finish before the modules that wait for them go.
    int finish() {
        library_->finishRun();
        ioPool_.shutdown();
        return 0;
    }

    // Links closed, then events handled for 2 seconds (less when midnight passes), then
    // the end. Nothing is saved here: every change was saved when it was made.
    void shutdown() {
        if (shuttingDown_) return;
        shuttingDown_ = true;
        ServiceManager::notify("STOPPING=1");
        library_->closeLinks();
        const double startedAt = clock_.now().secondsOfDay();
        shutdownTimer_.start(milliseconds(50), [this, startedAt] { waitForEnd(startedAt); });
    }

    void waitForEnd(double startedAt) {
        const double t = clock_.now().secondsOfDay();
        if (t - startedAt >= 2.0 || t < startedAt) {
            loop_.stop();
            return;
        }
        shutdownTimer_.start(milliseconds(50), [this, startedAt] { waitForEnd(startedAt); });
    }

    StartOptions options_;
    EventLoop loop_;
    SystemClock clock_;
    RealFileSystem files_;
    AsioNetwork network_;
    WakingNetwork wakingNetwork_;
    ThreadIoPool ioPool_;
    RealFileSyncer fileSyncer_;
    FolderWatch folderWatch_;
    std::string watchedFolder_;
    std::string lastWatchFailure_;
    std::int64_t lastWatchTryMs_ = 0;
    OneShotTimer mainCycleTimer_;
    PeriodicTimer linkPollTimer_;
    std::int64_t lastTickMs_ = 0;
    std::int64_t mainCycleAtMs_ = 0;
    PeriodicTimer connectionTimer_;
    OneShotTimer secondCopyTimer_;
    OneShotTimer shutdownTimer_;
    std::unique_ptr<ShutdownSignals> signals_;
    std::unique_ptr<SingleCopyLock> lock_;
    std::unique_ptr<ServiceWatchdog> watchdog_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<console::Console> console_;
    bool shuttingDown_ = false;
};

}  // namespace

ProgramArguments readProgramArguments(int argc, const char* const* argv) {
    ProgramArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--version") arguments.version = true;
        else if (argument == "--check-config") arguments.checkConfig = true;
        else arguments.commandLine += (arguments.commandLine.empty() ? "" : " ") + argument;
    }
    return arguments;
}

void printVersion(std::ostream& out) { out << "iplib " << IPLIB_VERSION << "\n" << LibraryTitle << "\n"; }

int runConfigCheck(const std::string& commandLine, std::ostream& out) {
    RealFileSystem files;
    const SystemZones zones;
    const ConfigCheckEnvironment environment{
        .files = files,
        .paths = DrivePaths(DrivePaths::defaultRoot()),
        .programFolder = programFolder(),
        .folderWritable = [](const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; },
        .zones = zones};
    const ConfigCheckResult result = checkConfiguration(StartOptions::parse(commandLine), environment);
    for (const auto& line : configCheckReport(result)) out << line << "\n";
    out.flush();
    return result.hasError() ? 1 : 0;
}

int runProgram(const std::string& commandLine) {
    Program program(commandLine);
    return program.run();
}

}  // namespace iplib
