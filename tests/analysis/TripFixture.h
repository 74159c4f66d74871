#pragma once

#include "TestSupport.h"
#include "analysis/LogSummary.h"
#include "device/SimulatedTrip.h"
#include "logdata/LogData.h"
#include "logdata/ResistanceTable.h"
#include "logdata/TemperatureSample.h"

#include <memory>

// The simulated logger's trip, decoded as a download is: calibrated table, limits in whole degrees,
// readings and summary.
struct DecodedTrip {
    LogData log;
    int lowerLimit = 0;
    int upperLimit = 0;
    LogSummary summary;
};

inline std::unique_ptr<DecodedTrip> decodedTrip(std::uint32_t seed = 1) {
    const auto refs = TestSupport::shippedTables();
    TripOptions options;
    options.seed = seed;
    options.now = 1719835200; // 2024-07-01 12:00 UTC, so the trip is the same on every run
    auto trip = std::make_unique<DecodedTrip>();
    trip->log.image = makeSimulatedTrip(options, *refs);
    trip->log.parameters = decodeLoggerParameters(trip->log.image);
    auto calibrated = std::make_unique<ResistanceTable>();
    calibrateTable(trip->log.parameters.standardSampleValue, trip->log.parameters.sensorSampleValue, *refs,
                   *calibrated);
    trip->lowerLimit = limitCodeToDegrees(trip->log.parameters.lowerLimitCode, *calibrated);
    trip->upperLimit = limitCodeToDegrees(trip->log.parameters.upperLimitCode, *calibrated);
    unpackSampleArea(trip->log.image, trip->log.codes);
    buildSampleList(trip->log.codes, trip->lowerLimit, trip->upperLimit, *calibrated, trip->log.samples);
    trip->summary = ComputeLogSummary(trip->log);
    return trip;
}

// Readings with the given temperatures, classified against the limits, index from 0.
inline std::vector<TemperatureSample> samplesOf(const std::vector<double>& temperatures, double lowerLimit = 2.0,
                                                double upperLimit = 8.0) {
    std::vector<TemperatureSample> samples;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        samples.push_back(TemperatureSample{temperatures[i],
                                            ClassifyAlarmState(temperatures[i], lowerLimit, upperLimit),
                                            static_cast<std::int32_t>(i)});
    }
    return samples;
}
