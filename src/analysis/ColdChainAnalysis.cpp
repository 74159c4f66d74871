#include "analysis/ColdChainAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr double kZeroCelsiusInKelvin = 273.15;

// Counts the run of readings [first, end) of the log beyond one limit (state +1 or -1; 0 is no run) and
// keeps it when it is the longest so far.
void closeRun(int state, int first, int end, const LogData& log, ColdChainAnalysis& a) {
    if (state == 0)
        return;
    const LoggerParameters& parameters = log.parameters;
    Excursion run;
    run.firstIndex = log.samples[first].index;
    run.readings = end - first;
    run.startTime = sampleTime(parameters, run.firstIndex);
    run.seconds = std::int64_t(run.readings) * parameters.logIntervalSeconds;
    Excursion& longest = state > 0 ? a.longestAbove : a.longestBelow;
    (state > 0 ? a.excursionsAbove : a.excursionsBelow) += 1;
    if (run.readings > longest.readings)
        longest = run;
}

} // namespace

double meanKineticTemperature(const std::vector<TemperatureSample>& samples, double activationEnergy) {
    if (samples.empty())
        return 0.0;
    const double ratio = activationEnergy * 1000.0 / kGasConstant; // deltaH / R in kelvin
    // ln(mean of exp(x)) = m + ln(mean of exp(x - m)) with m the largest x: every term is at most 1
    // and the largest is exactly 1.
    double warmest = samples.front().temperature;
    for (const TemperatureSample& s : samples)
        warmest = std::max(warmest, s.temperature);
    const double largest = -ratio / (warmest + kZeroCelsiusInKelvin);
    // A log holds at most a few hundred different temperatures: the term of each is kept in a small
    // table keyed by the temperature's bits and reused when the same temperature comes again.
    constexpr std::size_t kSlots = 512;
    std::array<std::uint64_t, kSlots> keys;
    std::array<double, kSlots> terms;
    std::array<bool, kSlots> used{};
    double sum = 0.0;
    for (const TemperatureSample& s : samples) {
        std::uint64_t bits;
        std::memcpy(&bits, &s.temperature, sizeof bits);
        const std::size_t slot = (bits ^ (bits >> 29) ^ (bits >> 41)) % kSlots;
        if (!used[slot] || keys[slot] != bits) {
            keys[slot] = bits;
            terms[slot] = std::exp(-ratio / (s.temperature + kZeroCelsiusInKelvin) - largest);
            used[slot] = true;
        }
        sum += terms[slot];
    }
    const double logMean = largest + std::log(sum / static_cast<double>(samples.size()));
    return -ratio / logMean - kZeroCelsiusInKelvin;
}

ColdChainAnalysis AnalyzeColdChain(const LogData& log, const LogSummary& summary, int lowerLimit, int upperLimit,
                                   double activationEnergy) {
    const LoggerParameters& p = log.parameters;
    ColdChainAnalysis a;
    a.readings = summary.dataPoints;
    a.startTime = summary.startTime;
    a.stopTime = summary.stopTime;
    a.lowerLimit = lowerLimit;
    a.upperLimit = upperLimit;
    a.alarmDelaySeconds = std::int64_t(p.alarmDelayCount) * p.logIntervalSeconds;
    a.temperaturesTrusted = summary.temperaturesTrusted;
    if (!a.temperaturesTrusted || log.samples.empty())
        return a;
    a.minimum = summary.lowestTemperature;
    a.maximum = summary.highestTemperature;
    a.mean = summary.averageTemperature;
    a.meanKineticTemperature = meanKineticTemperature(log.samples, activationEnergy);

    int above = 0;
    int below = 0;
    int runState = 0;
    int runStart = 0;
    const int count = static_cast<int>(log.samples.size());
    for (int i = 0; i < count; ++i) {
        const int state = log.samples[i].alarmState;
        above += state > 0;
        below += state < 0;
        if (state != runState) {
            closeRun(runState, runStart, i, log, a);
            runState = state;
            runStart = i;
        }
    }
    closeRun(runState, runStart, count, log, a);

    a.secondsAboveUpper = std::int64_t(above) * p.logIntervalSeconds;
    a.secondsBelowLower = std::int64_t(below) * p.logIntervalSeconds;
    // Both rules compare readings with the delay counted in readings, which is the comparison of their
    // durations with the delay in seconds for any log interval above zero.
    a.alarmConsecutive = std::max(a.longestAbove.readings, a.longestBelow.readings) > p.alarmDelayCount;
    a.alarmCumulative = above + below > p.alarmDelayCount;
    return a;
}
