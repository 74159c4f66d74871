#pragma once

#include "logdata/LoggerImage.h"
#include "logdata/SampleCodes.h"
#include "logdata/TemperatureSample.h"

#include <vector>

// The current download: the image, its unpacked codes, the readings and the decoded settings.
// Exactly one lives in the main window; a download or a full load replaces its content in place.
struct LogData {
    LoggerImage image;
    CodeBuffer codes{};
    std::vector<TemperatureSample> samples;
    LoggerParameters parameters;
    TransportInfo transport;
};
