#pragma once

#include "logdata/LoggerImage.h"
#include "logdata/ResistanceTable.h"

#include <cstdint>

// The recorded content of a simulated logger: a pharmaceutical shipment kept between 2 and 8 degC,
// logged every 300 s for a few days, with one excursion above the upper limit and a short cold spot.
// Everything is derived from the seed, except the programming time, which lies some days before `now`.
struct TripOptions {
    std::uint32_t seed = 1;
    std::uint32_t serialNumber = 0;        // 0: derived from the seed, always above 0x800000
    std::uint16_t standardSampleValue = 0; // calibration readings; 0: near the 20 degC divider value,
    std::uint16_t sensorSampleValue = 0;   // the sensor a little apart from the standard
    std::int64_t now = 0;                  // 0: the current time
    bool writeProtect = false;
};

// Builds the whole 16384-byte image. The sample codes are made by inverting the calibrated table of
// this logger, so the program shows the intended temperatures.
LoggerImage makeSimulatedTrip(const TripOptions& options, const ReferenceTables& refs);

// The 10-bit code whose temperature through `calibrated` is nearest to `celsius`.
std::uint16_t codeForTemperature(double celsius, const ResistanceTable& calibrated);
