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

// The readings before the first 0 code, converted through the calibrated table. None when the table is
// not usable (it was built from a damaged reference table): no reading is better than a wrong one.
void buildSampleList(const CodeBuffer& codes, double lowerLimit, double upperLimit, const ResistanceTable& calibrated,
                     std::vector<TemperatureSample>& samples);
