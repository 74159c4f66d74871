#pragma once

#include "logdata/ResistanceTable.h"
#include "logdata/SampleCodes.h"

#include <cstdint>
#include <vector>

struct TemperatureSample {
    double temperature = 0.0;    // degrees Celsius, a multiple of 0.1 in [-30.0, 70.0]
    std::int32_t alarmState = 0; // +1 above the upper limit, -1 below the lower limit, else 0
    std::int32_t index = 0;
};

// +1 above the upper limit (tested first), -1 below the lower limit, 0 otherwise: a value equal
// to a limit is normal.
int ClassifyAlarmState(double temperature, double lowerLimit, double upperLimit);

// Degrees Celsius in whole tenths of a degree, rounded to the nearest tenth (halves away from zero), as a
// reading is shown with one decimal. Compare temperatures in tenths: a reading computed as 36.2 - 30.0 is
// 6.2000000000000028 in binary floating point and would not equal a typed 6.2. Values beyond
// +-1e15 degrees are held there.
std::int64_t temperatureTenths(double degrees);

// The readings before the first 0 code, converted through the calibrated table. None when the table is
// not usable (it was built from a damaged reference table): no reading is better than a wrong one.
void buildSampleList(const CodeBuffer& codes, double lowerLimit, double upperLimit, const ResistanceTable& calibrated,
                     std::vector<TemperatureSample>& samples);
