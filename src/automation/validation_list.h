// Card validation by the library itself, for sites whose software does not answer punches
// in real time: the customer's software writes "VeskalLibVal.txt" in the configuration
// folder (its lines: card_list.h) and every punch is answered on the terminal from it.
//
// Loading (at start-up, every 60 s, on "Synchronize now" and on the operator's double
// click): a present file turns the feature on for the rest of the run; the list is read
// again when the file's stamp changed. A file that cannot be read, is refused for its size,
// or changes while it is read leaves the list in force as it was, and the stamp is not
// taken, so the next load reads it again (a file that changed while read is tried again
// within a second). After a load that found an idle prompt, outside bridge mode, every
// terminal gets it: stored as screen 01 and shown, with four beeps.
//
// Validating a packet (card = the first value, trimmed; T4 = the packet's first four
// characters; D = the door delay, two digits), every command through the dispatcher:
//   accepted: T4,199 "40" message 179 7, then T4,220 D ETX (door 1 opens D seconds);
//   refused:  T4,199 "40" message 179 7 7 7, then T4,196 ETX;
//   bridge mode: a card ending in "$" asks for door 2 (output 221, marker "><T2T", key
//   TTTT-2), otherwise door 1 (220, "><T1T", TTTT-1); a known card whose doors allow the
//   key gets T4, output, D, ETX, marker, D; nothing is shown or logged.
// Outside bridge mode each decision is appended to the punch log
// "C:\VESKAL.CFG\TCP_LIB_IP\Log_Punch_Veskal.xls" once a key line has switched it on
// (YYYY-MM-DD TAB hh:mm:ss TAB card TAB name TAB "Ok"/"NotFound"); bridge mode, the door
// delay (default 3 s) and the punch log change only through key lines, and the punch log
// is never switched off again during a run.
#pragma once

#include "core/limits.h"
#include "automation/card_list.h"
#include "automation/list_file.h"
#include "core/logs.h"
#include "exchange/dispatcher.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

class CardValidation {
public:
    static constexpr const char* FileName = "VeskalLibVal.txt";
    static constexpr const char* PunchLogFile = "C:\\VESKAL.CFG\\TCP_LIB_IP\\Log_Punch_Veskal.xls";
    static constexpr std::int64_t ReloadPeriodMs = 60000;
    // 15000 lines are read; a record line never needs more than a few hundred bytes.
    static constexpr ListFileLimits Limits{limits::ValidationListBytes, limits::ListFileLines, limits::ValidationLineBytes};
    static constexpr int DefaultDoorDelay = 3;

    CardValidation(FileSystem& files, const DrivePaths& paths, const Clock& clock, Logs& logs,
                   Dispatcher& dispatcher);

    void setConfigFolder(std::string folder) { folder_ = std::move(folder); }

    // TIM_LOAD_VALIDATION, the start-up load and the operator's double click on the list.
    void load();
    // The operator's "Synchronize now": read again even when the file did not change.
    void synchronizeNow();
    // Called at every main-cycle tick: loads when the reload period has passed.
    void tick();

    // Inbound reaction to every packet while the feature is on.
    void validate(const std::string& packet);

    bool on() const { return on_; }
    bool bridgeMode() const { return bridgeMode_; }
    int doorDelay() const { return doorDelay_; }
    bool punchLogOn() const { return punchLogOn_; }

    // What the operator sees: "*Last sync: Date:DD-MM-YYYY Time:hh:mm:ss Records:N",
    // "Fichier: " + the file's path, then every kept line in file order.
    std::vector<std::string> shownList() const;
    // The first line of the shown list alone ("" before the first load): it changes with
    // every load, so a view can tell when to read the whole list again.
    const std::string& lastSync() const { return lastSync_; }
    // The path shown once the feature is on ("" before).
    const std::string& shownPath() const { return shownPath_; }

    std::string path() const { return folder_ + FileName; }
    std::string punchLogPath() const { return paths_.toLocal(PunchLogFile); }

private:
    void install(CardList list);
    void broadcastIdlePrompt(const std::string& idleText);
    void logPunch(const std::string& card, const std::string& name, bool accepted);
    void send(const std::string& line);

    FileSystem& files_;
    const DrivePaths& paths_;
    const Clock& clock_;
    Logs& logs_;
    Dispatcher& dispatcher_;
    std::string folder_;

    bool on_ = false;
    std::string shownPath_;
    ListFileWatch watch_;
    CardList list_;
    std::string lastSync_;  // entry 0 of the shown list
    bool bridgeMode_ = false;
    int doorDelay_ = DefaultDoorDelay;
    bool punchLogOn_ = false;
    bool punchLogFailing_ = false;
};

}  // namespace iplib
