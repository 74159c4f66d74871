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
