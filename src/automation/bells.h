// The alarm bells: a weekly schedule of bells that ring terminal outputs, one day table
// per day of the week (day files, see bell_day_file.h), and the break feature of
// LIB_PAUSE.TXT. Rings are command lines sent through the dispatcher.
//
// The shown table is the schedule that rings. Out of edit mode it follows the calendar:
// at the first tick after midnight the new day's table is loaded and its first bell
// becomes the next bell. In edit mode the operator may show and change any day, and the
// shown day stays as it is across midnight; bells ring only from today's table.
//
// Once a second (tick):
//   1. when the next bell's time has passed (a bell set at 08:00:00 rings during the
//      second 08:00:01, one set at 23:59:59 in the first second of the next day), every
//      bell of the table at that same time rings, in table order, for its delay plus one
//      second; then the next bell is computed again;
//   2. out of edit mode, the shown day follows the calendar;
//   3. when the hour changed, the shown table is read again from its file, so changes
//      written there by other programs take effect within the hour.
// The break countdown is stepped at every tick; the main cycle wakes for it (dueInMs).
//
// Saving. Every change the operator makes is written to the day file at once. The other
// moments a table is written (a day switch, the day selector, leaving edit mode) write it
// only when it holds changes that could not be written before, so a file changed by
// another program since it was read, or a file read only in part, is never overwritten
// by a table the operator did not touch. Every file that is refused, cut or not written
// leaves an error-log line naming it.
#pragma once

#include "automation/bell_day_file.h"
#include "automation/bell_pause.h"
#include "core/logs.h"
#include "core/operator.h"
#include "core/settings.h"
#include "exchange/dispatcher.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iplib {

class Bells {
public:
    // configFolder is read at every file access (it is settled during start-up); pause
    // holds the texts of LIB_PAUSE.TXT as the settings file read them.
    Bells(Dispatcher& dispatcher, Logs& logs, Operator& op, FileSystem& files, const Clock& clock,
          const PauseSettings& pause, const std::string& configFolder);

    // The main cycle's call at every tick. The first one loads today's table.
    void tick(const DateTime& now);
    // Milliseconds until the break countdown's next step; INT64_MAX when none runs.
    std::int64_t dueInMs() const;

    // What the operator sees.
    int shownDay() const { return shownDay_; }
    const BellTable& shownTable() const { return table_; }
    const std::optional<Bell>& nextBell() const { return next_; }
    std::optional<std::size_t> selectedRow() const { return selected_; }
    bool editMode() const { return editMode_; }
    // The seconds left of a running break.
    std::optional<std::int64_t> pauseCountdown() const { return pause_.remaining(); }
    // The break's settings as LIB_PAUSE.TXT gave them (shown when the file is present).
    const PauseSettings& pauseSettings() const { return pauseSettings_; }
    std::string dayFilePath(int day) const;

    // The break. pauseTerminal is the configured terminal's number (0: feature off);
    // startPause rings its first part and starts the countdown, whose end rings the second
    // part. A "+" keyed on that terminal and the operator's "Test" button call it.
    std::int64_t pauseTerminal() const;
    void startPause();

    // UPDATE_CLOCHE: sorts the shown table and, when it is today's, computes the next bell.
    void updateNextBell(const DateTime& now);
    // SET_JOUR: out of edit mode, shows today's table when another day is shown.
    void followCalendar(const DateTime& now);

    // Operator actions. The editing ones need edit mode and return false without it (or
    // without a selected row where they need one).
    // "TEST NOW": the next bell rings at once for its own delay; false when none is set.
    bool testNow();
    // The "EDIT" switch; switching it off leaves edit mode as "APPLY" does.
    void setEditMode(bool on);
    // "APPLY": leaves edit mode: next bell, table written when it holds unwritten
    // changes, calendar followed, and the once-a-second check runs at the next tick.
    void apply();
    // "CLOSE": leaves edit mode and hides the window.
    void close();
    // The day selector, 1 (Sunday) to 7.
    bool selectDay(int day);
    // The row the edit fields and "REMOVE" act on (it may be chosen in and out of edit
    // mode; it follows its bell when the table is sorted).
    bool selectRow(std::size_t row);
    // "ADD": a new selected row at the present time, output 1, delay 05.
    bool addBell();
    // "REMOVE": the selected row goes (a table's last row is kept, blank).
    bool removeSelected();
    // "Copy this day to every day": the shown table written to all seven day files.
    bool copyToEveryDay();
    // An edit field of the selected row, given as the operator leaves it (bell_rules).
    bool editSelected(Bell::Field field, std::string_view typed);

private:
    void start(const DateTime& now);
    void checkSchedule(const DateTime& now);
    void ringDueBells(const DateTime& now);
    // Sends the ringing command of a bell; rings that cannot go are logged.
    void ring(std::string_view terminal, std::string_view output, std::int64_t seconds, std::string_view what);
    void showDay(int day, const DateTime& now);
    void reloadShown(const DateTime& now);
    void load(int day);
    // Writes the shown table; false (logged, kept as unwritten) when it fails.
    bool saveShown();
    // Writes the shown table when it holds unwritten changes; false when they stay so.
    bool saveIfChanged();
    // The operator changed the shown table: written at once.
    void changed();
    void sortShown();

    Dispatcher& dispatcher_;
    Logs& logs_;
    Operator& operator_;
    FileSystem& files_;
    const Clock& clock_;
    const PauseSettings& pauseSettings_;
    const std::string& configFolder_;

    bool started_ = false;
    int shownDay_ = bell_day_file::FirstDay;
    BellTable table_;
    bool unwritten_ = false;
    std::optional<Bell> next_;
    int nextDay_ = bell_day_file::FirstDay;  // the day whose table the next bell is from
    std::optional<std::size_t> selected_;
    bool editMode_ = false;
    int lastSecond_ = -1;
    int lastHour_ = -1;
    PauseCountdown pause_;
};

}  // namespace iplib
