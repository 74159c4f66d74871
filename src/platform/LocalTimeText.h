#pragma once

#include <QString>

#include <cstdint>

// Local times as the pages and reports write them, in the system's time zone (TZ).
//
// "yyyy-MM-dd HH:mm:ss", and only when that local time occurs twice (the hour that repeats when
// daylight saving time ends) its offset from UTC after a blank, "2026-10-25 02:30:00 +02:00", so
// that two readings never show the same time. Digits are always ASCII, whatever the language.
QString localTimeText(std::int64_t secondsSinceEpoch);

// Whether the local time of this instant is also the local time of another instant.
bool localTimeOccursTwice(std::int64_t secondsSinceEpoch);

// The offset from UTC of this instant's local time, "+hh:mm" or "-hh:mm".
QString utcOffsetText(std::int64_t secondsSinceEpoch);

// Call at the start of a program, before any thread. With TZ unset the C library looks at
// /etc/localtime again at every conversion of a time (a file system lookup each time: half the time
// of a report of a full log went there). When TZ is unset and /etc/localtime exists, this sets TZ to
// ":/etc/localtime", the same zone named so that the C library reads it once; Qt takes that value as
// the system zone too. A zone changed while the program runs is then taken at its next start.
void readSystemTimeZoneOnce();
