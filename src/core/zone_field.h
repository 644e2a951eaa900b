// Field 5 of a terminal line, the terminal's time zone, in one of two forms:
//  - an offset from the computer's clock: "0", or hours and minutes "02:00", "-05:30"
//    (a "-" makes the minutes negative too); the shift is fixed;
//  - a name of the system's time-zone database ("America/Toronto", "Europe/Paris", "UTC"):
//    the terminal keeps that zone's wall-clock time, daylight saving included.
// A field holding a letter is a name; every other field is read as an offset exactly as
// it always was (so stored files keep their meaning).
#pragma once

#include "platform/zone_source.h"

#include <string>

namespace iplib {

// Whether the field (blanks around it ignored) is the name form.
bool isZoneName(const std::string& field);

// Whether an operator or the customer's software may store this zone: empty (no shift),
// an offset written "h", "hh", "hh:mm" with an optional "+" or "-" (hours 0 to 23,
// minutes 0 to 59), or a name the database knows. Blanks around it are ignored.
bool isAcceptableZone(const std::string& field, const ZoneSource& zones);

}  // namespace iplib
