// The delays log: where the time of a punch-and-answer exchange goes, per terminal.
// Three moments are measured while delay logging is on (the operator's switch
// "LOG ACTIVITY, ERROR AND DELAY", kept by Logs):
//   1. a packet arrives from the terminal (packetArrived, LOG_DELAYS),
//   2. the customer's software sends a command for it (commandReceived, LOG_DELAYS_1 event 1),
//   3. the terminal acknowledges a command (commandAcknowledged, LOG_DELAYS_1 event 2).
// Each terminal has at most one pending measurement, a text of tab-separated fields:
//   number as given, the packet's own time (positions 15-20 of the packet line as
//   HH:MM:SS), the PC's time of arrival, then the PC's seconds since midnight at arrival
//   ("000000.00"); the command replaces that fourth field by the customer's answer delay
//   ("0000.00") and adds its own seconds since midnight.
// The acknowledgement writes one line to the day's "DELAYS_DD-MM-YYYY.LOG" in the
// configuration folder (a new file starts with its header line): the fields but the last,
// then the seconds since that last moment ("0000.00"), CR LF; the measurement then ends.
// A measurement without a command is written with its four fields, the fourth being the
// delay from arrival to acknowledgement.
// Measurements are found by the numeric value of the first four characters of the
// number, so the table never holds more than one entry per number 0..9999; a new packet
// replaces a measurement that has not ended. A measurement across midnight counts the
// 24 hours it crossed instead of a negative delay. A line the file did not take is
// named in the error log; the measurement ends all the same.
// The entry points are plain functions, called by the packet delivery, the control
// commands and the receive path, and by any other device link that delivers packets.
#pragma once

#include "core/logs.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace iplib {

class DelaysLog {
public:
    static constexpr const char* Header =
        "TERMINAL #, PACKET START FROM QBX, PACKET RECEIVE BY THE LIBRARY, CUSTOMER VALIDATION DELAY, "
        "LIBRARY DELAY TO RETURN THE ANSWER";

    DelaysLog(FileSystem& files, const Clock& clock, Logs& logs);

    // LOG_DELAYS: a packet line of the terminal arrived.
    void packetArrived(const std::string& number, const std::string& packetLine);
    // LOG_DELAYS_1 event 1: a command for the terminal arrived from the customer's software.
    void commandReceived(const std::string& number);
    // LOG_DELAYS_1 event 2: the terminal acknowledged a command.
    void commandAcknowledged(const std::string& number);

    // The operator's click on the shown table: every pending measurement is dropped.
    void clear() { entries_.clear(); }
    // The pending measurements as shown, oldest first.
    std::vector<std::string> shownEntries() const;

private:
    // Hundredths of a second since midnight.
    using Hundredths = std::int64_t;
    struct Entry {
        std::int64_t key = 0;
        std::string number;
        std::string packetTime;
        std::string arrivalTime;
        Hundredths arrival = 0;
        // Set by the command.
        std::optional<Hundredths> customerDelay;
        Hundredths command = 0;
    };

    Entry* find(const std::string& number);
    std::string shown(const Entry& entry) const;
    void write(const std::string& line);

    FileSystem& files_;
    const Clock& clock_;
    Logs& logs_;
    std::vector<Entry> entries_;
};

}  // namespace iplib
