#pragma once

#include "analysis/LogSummary.h"
#include "logdata/LogData.h"

#include <cstdint>
#include <vector>

// The figures a quality officer needs to release a shipment: how long the goods were beyond the alarm
// limits, in how many excursions, the mean kinetic temperature, and whether the logger's alarm would
// have sounded under either reading of its alarm delay.
//
// "Beyond a limit" is the readings' own alarmState, so the figures agree with the chart, the table
// and the check result to the last reading. Every reading beyond a limit counts for one log interval.

// Activation energy of the mean kinetic temperature, kJ/mol: with the gas constant below,
// deltaH / R = 10 000 K.
constexpr double kDefaultActivationEnergy = 83.144;
// The gas constant in J/(mol K) that goes with it.
constexpr double kGasConstant = 8.3144;

// A run of consecutive readings beyond the same limit.
struct Excursion {
    int firstIndex = -1; // index of its first reading; -1 when there is none
    int readings = 0;
    std::int64_t startTime = 0; // time of its first reading
    std::int64_t seconds = 0;   // readings x log interval
};

struct ColdChainAnalysis {
    int readings = 0;
    std::int64_t startTime = 0;
    std::int64_t stopTime = 0;
    int lowerLimit = 0; // whole degrees, as the readings were classified
    int upperLimit = 0;
    // False when the readings could not be converted (the reference tables cannot be trusted): only
    // readings, times and the alarm delay are known; limits and every figure below mean nothing.
    bool temperaturesTrusted = true;
    // Only meaningful when readings > 0.
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double meanKineticTemperature = 0.0; // degrees Celsius

    std::int64_t secondsAboveUpper = 0;
    std::int64_t secondsBelowLower = 0;
    int excursionsAbove = 0;
    int excursionsBelow = 0;
    Excursion longestAbove; // the first of equally long ones
    Excursion longestBelow;

    // alarmDelayCount x logIntervalSeconds.
    std::int64_t alarmDelaySeconds = 0;
    // Some excursion lasts longer than the delay: more consecutive readings beyond one limit than
    // alarmDelayCount.
    bool alarmConsecutive = false;
    // All readings beyond either limit together last longer than the delay.
    bool alarmCumulative = false;
};

// Mean kinetic temperature in degrees Celsius by the Haynes formula, temperatures taken in kelvin:
// (deltaH / R) / -ln(mean of exp(-deltaH / (R T))). activationEnergy is deltaH in kJ/mol and must be
// positive. The exponentials are summed relative to the largest one, so that no term underflows to
// zero whatever the energy. 0.0 for no readings.
double meanKineticTemperature(const std::vector<TemperatureSample>& samples,
                              double activationEnergy = kDefaultActivationEnergy);

// Analyses a decoded download. `summary` is ComputeLogSummary of the same log (readings, extremes,
// mean, start and stop time are taken from it); the limits are those the readings were classified with.
ColdChainAnalysis AnalyzeColdChain(const LogData& log, const LogSummary& summary, int lowerLimit, int upperLimit,
                                   double activationEnergy = kDefaultActivationEnergy);
