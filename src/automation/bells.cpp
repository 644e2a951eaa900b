/*
 * Runs the weekly bell schedule: each tick steps the break countdown and, once per new second,
 * rings the bells whose time has passed, makes the shown day follow the calendar outside edit mode
 * and rereads the shown file when the hour changes. The shown table, the copy of its next bell
 * with that bell's day, and the selected row are shared by the tick path and the operator actions;
 * sorting goes through sortShown so the selected row keeps pointing at the same bell. A failed
 * write sets unwritten_, and day switches and reloads then keep those changes rather than reading
 * over them.
 */
#include "automation/bells.h"

#include "automation/bell_rules.h"
#include "core/terminal_registry.h"
#include "core/text.h"

namespace iplib {
namespace {

const char* const PauseFile = "LIB_PAUSE.TXT";
// 24:00:00 as a time HHMMSS.
constexpr std::int64_t DayLength = 240000;

std::int64_t hhmmssValue(const DateTime& now) { return text::numericValue(now.hhmmssCompact()); }

}  // namespace

Bells::Bells(Dispatcher& dispatcher, Logs& logs, Operator& op, FileSystem& files, const Clock& clock,
             const PauseSettings& pause, const std::string& configFolder)
    : dispatcher_(dispatcher), logs_(logs), operator_(op), files_(files), clock_(clock), pauseSettings_(pause),
      configFolder_(configFolder) {}

std::string Bells::dayFilePath(int day) const { return configFolder_ + bell_day_file::fileName(day); }

void Bells::tick(const DateTime& now) {
    if (!started_) start(now);
    // step is true only in the tick where the countdown ends, so the second ring, with delay2,
    // goes once per break.
    if (pause_.step(clock_.steadyMilliseconds()))
        ring(pauseSettings_.terminal, pauseSettings_.bell, bell_rules::delaySeconds(pauseSettings_.delay2),
             std::string(PauseFile) + " second ring");
    checkSchedule(now);
}

std::int64_t Bells::dueInMs() const { return pause_.dueInMs(clock_.steadyMilliseconds()); }

void Bells::start(const DateTime& now) {
    started_ = true;
    lastHour_ = now.hour;
    shownDay_ = now.dayOfWeek();
    load(shownDay_);
    updateNextBell(now);
}

void Bells::checkSchedule(const DateTime& now) {
    // Several ticks in one second run the schedule once; apply sets lastSecond_ to -1 so the next
    // tick runs it whatever the second.
    if (now.second == lastSecond_) return;
    lastSecond_ = now.second;
    ringDueBells(now);
    if (!editMode_) followCalendar(now);
    // start records the hour, so the first reread comes at the next hour change; apply sets -1 to
    // force one at the next tick.
    if (now.hour != lastHour_) {
        lastHour_ = now.hour;
        reloadShown(now);
    }
}

void Bells::ringDueBells(const DateTime& now) {
    // Only the table of the next bell's day rings it, so another day's table shown for
    // editing never rings today. The day just ended runs on past 24:00:00 until the new
    // day is shown: a bell at 23:59:59 rings in the first second of the next day.
    if (!next_ || nextDay_ != shownDay_) return;
    std::int64_t clock = hhmmssValue(now);
    // Yesterday's table runs on past midnight: at 00:00:00 the clock reads 240000, which is past a
    // bell due at 235959, so it rings.
    if (shownDay_ == now.plusDays(-1).dayOfWeek()) clock += DayLength;
    else if (shownDay_ != now.dayOfWeek()) return;
    const std::int64_t due = bell_rules::timeValue(*next_);
    // Strict: a bell due at 080000 waits until the clock reads 080001.
    if (clock <= due) return;
    // A copy: a ring may run other handlers before it returns.
    const BellTable bells = table_;
    for (const Bell& bell : bells)
        if (bell_rules::hasTime(bell) && bell_rules::timeValue(bell) == due)
            ring(bell.terminal, bell.output, bell_rules::delaySeconds(bell.delay) + 1,
                 bell_day_file::fileName(shownDay_) + " bell at " + bell.time);
    // The clock is already past due, so the bells just rung are not picked again. For yesterday's
    // table this only sorts and leaves next_ as it was.
    updateNextBell(now);
    // A day that has ended has no bell left.
    if (shownDay_ != now.dayOfWeek()) next_.reset();
}

void Bells::ring(std::string_view terminal, std::string_view output, std::int64_t seconds, std::string_view what) {
    const std::string shown = std::string(what) + ", terminal " + std::string(terminal) + ", output " +
                              std::string(output);
    const auto command = bell_rules::ringingCommand(terminal, text::numericValue(output), seconds);
    if (!command) {
        logs_.error("BELL NOT RUNG, OUTPUT NOT 1 TO 4: " + shown, NO_TERMINAL_INDEX);
        return;
    }
    const int result = dispatcher_.dispatch(*command);
    // Any result other than Queued or NotConnected is logged as an unknown terminal.
    if (result == Dispatcher::NotConnected) logs_.error("BELL NOT SENT, TERMINAL NOT CONNECTED: " + shown, NO_TERMINAL_INDEX);
    else if (result != Dispatcher::Queued) logs_.error("BELL NOT SENT, NO SUCH TERMINAL: " + shown, NO_TERMINAL_INDEX);
}

void Bells::updateNextBell(const DateTime& now) {
    sortShown();
    // Another day's table is only sorted; next_ and nextDay_ keep today's bell, so ringDueBells
    // ignores the shown table.
    if (shownDay_ != now.dayOfWeek()) return;
    next_.reset();
    nextDay_ = shownDay_;
    // next_ is a copy, so edits to the row do not change the next bell until this runs again.
    if (const auto i = bell_rules::nextBell(table_, hhmmssValue(now))) next_ = table_[*i];
}

void Bells::followCalendar(const DateTime& now) {
    if (!editMode_ && shownDay_ != now.dayOfWeek()) showDay(now.dayOfWeek(), now);
}

void Bells::showDay(int day, const DateTime& now) {
    // load below replaces the table and clears unwritten_, so changes that failed to save are
    // lost; hence the log line.
    if (!saveIfChanged())
        logs_.error(bell_day_file::fileName(shownDay_) + ": the changes that could not be written are dropped",
                    NO_TERMINAL_INDEX);
    shownDay_ = day;
    selected_.reset();
    load(day);
    updateNextBell(now);
}

void Bells::reloadShown(const DateTime& now) {
    // The operator's changes that could not be written are kept rather than read over.
    if (!saveIfChanged()) return;
    load(shownDay_);
    // A file reread with fewer rows may leave the selection past the end.
    if (selected_ && *selected_ >= table_.size()) selected_.reset();
    updateNextBell(now);
}

void Bells::load(int day) {
    table_.clear();
    unwritten_ = false;
    const std::string path = dayFilePath(day);
    const std::string name = bell_day_file::fileName(day);
    if (!files_.exists(path)) return;  // a day without a file has no bells
    const auto size = files_.size(path);
    if (size && *size > bell_day_file::MaxFileBytes) {
        logs_.error(name + " REFUSED: " + std::to_string(*size) + " bytes, more than " +
                        std::to_string(bell_day_file::MaxFileBytes) + "; the day is shown empty",
                    NO_TERMINAL_INDEX);
        return;
    }
    // The same byte limit is passed to the read, bounding it even when the size could not be
    // taken.
    const auto bytes = files_.readAll(path, bell_day_file::MaxFileBytes);
    if (!bytes) {
        logs_.error(name + " NOT READ; the day is shown empty", NO_TERMINAL_INDEX);
        return;
    }
    bell_day_file::Reading reading = bell_day_file::parse(*bytes);
    // Refused lines are only logged; the table keeps what parse accepted.
    for (const auto& refused : reading.refused) logs_.error(name + ": " + refused, NO_TERMINAL_INDEX);
    table_ = std::move(reading.bells);
}

bool Bells::saveShown() {
    if (files_.writeAtomic(dayFilePath(shownDay_), bell_day_file::format(table_))) {
        unwritten_ = false;
        return true;
    }
    unwritten_ = true;
    logs_.error(bell_day_file::fileName(shownDay_) + " NOT WRITTEN; the changes are kept for the next save",
                NO_TERMINAL_INDEX);
    return false;
}

// A table with nothing unwritten counts as saved.
bool Bells::saveIfChanged() { return !unwritten_ || saveShown(); }

// The result is not needed here: a failure is logged and leaves unwritten_ set for the next save.
void Bells::changed() { saveShown(); }

void Bells::sortShown() {
    const auto moved = bell_rules::sortByTime(table_);
    // moved is indexed by the old row, so the selection follows its bell.
    if (selected_) selected_ = moved[*selected_];
}

std::int64_t Bells::pauseTerminal() const { return text::numericValue(pauseSettings_.terminal); }

void Bells::startPause() {
    // A terminal read as 0 or less turns the break off: no ring and no countdown.
    if (pauseTerminal() <= 0) return;
    ring(pauseSettings_.terminal, pauseSettings_.bell, bell_rules::delaySeconds(pauseSettings_.delay1),
         std::string(PauseFile) + " first ring");
    pause_.start(text::numericValue(pauseSettings_.pause), clock_.steadyMilliseconds());
}

bool Bells::testNow() {
    if (!next_) return false;
    // Copied before ringing, for the same reason as the table copy in ringDueBells; this ring uses
    // the bell's own delay, without the extra second of a scheduled ring.
    const Bell bell = *next_;
    ring(bell.terminal, bell.output, bell_rules::delaySeconds(bell.delay), "TEST NOW, bell at " + bell.time);
    return true;
}

void Bells::setEditMode(bool on) {
    // Editing before the first tick still works on today's loaded table.
    if (!started_) start(clock_.now());
    // Switching off when already off does nothing.
    if (on) editMode_ = true;
    else if (editMode_) apply();
}

void Bells::apply() {
    editMode_ = false;
    const DateTime now = clock_.now();
    // The next bell is taken before the calendar is followed; when another day was shown, showDay
    // saves, loads today and computes it again.
    updateNextBell(now);
    saveIfChanged();
    followCalendar(now);
    lastSecond_ = -1;
    lastHour_ = -1;
}

void Bells::close() {
    if (editMode_) apply();
    operator_.setVisible(Window::Bells, false);
}

bool Bells::selectDay(int day) {
    if (!editMode_ || day < bell_day_file::FirstDay || day > bell_day_file::LastDay) return false;
    showDay(day, clock_.now());
    return true;
}

bool Bells::selectRow(std::size_t row) {
    if (row >= table_.size()) return false;
    selected_ = row;
    return true;
}

bool Bells::addBell() {
    if (!editMode_) return false;
    if (table_.size() >= bell_day_file::MaxBells) {
        logs_.error(bell_day_file::fileName(shownDay_) + ": a day holds at most " +
                        std::to_string(bell_day_file::MaxBells) + " bells; bell not added",
                    NO_TERMINAL_INDEX);
        return false;
    }
    // The new row is appended unsorted and written so; it moves to its place at the next
    // updateNextBell, with the selection following it.
    table_.push_back({.time = clock_.now().hhmmssCompact(), .reserved = {}, .terminal = {}, .output = "1",
                      .delay = "05"});
    selected_ = table_.size() - 1;
    changed();
    return true;
}

bool Bells::removeSelected() {
    if (!editMode_ || !selected_) return false;
    // A single row is blanked rather than erased; a blank row has no time and never rings.
    if (table_.size() >= 2) table_.erase(table_.begin() + static_cast<std::ptrdiff_t>(*selected_));
    else table_.front() = Bell{};
    selected_.reset();
    sortShown();
    changed();
    return true;
}

bool Bells::copyToEveryDay() {
    if (!editMode_) return false;
    const std::string bytes = bell_day_file::format(table_);
    bool all = true;
    for (int day = bell_day_file::FirstDay; day <= bell_day_file::LastDay; ++day) {
        if (files_.writeAtomic(dayFilePath(day), bytes)) {
            // Only the shown day's table is held in memory, so only its unwritten flag is cleared.
            if (day == shownDay_) unwritten_ = false;
            continue;
        }
        all = false;
        logs_.error(bell_day_file::fileName(day) + " NOT WRITTEN; the copy of " +
                        bell_day_file::fileName(shownDay_) + " did not reach it",
                    NO_TERMINAL_INDEX);
    }
    return all;
}

bool Bells::editSelected(Bell::Field field, std::string_view typed) {
    if (!editMode_ || !selected_) return false;
    // Input is cut to MaxValueBytes first, which also bounds the reserved field that editedValue
    // keeps as typed.
    table_[*selected_][field] = bell_rules::editedValue(field, typed.substr(0, bell_day_file::MaxValueBytes));
    // A changed time is not re-sorted here; the row moves at the next updateNextBell.
    changed();
    return true;
}

}  // namespace iplib
