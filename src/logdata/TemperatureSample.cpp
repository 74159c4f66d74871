#include "logdata/TemperatureSample.h"

#include <algorithm>
#include <array>
#include <cmath>

int ClassifyAlarmState(double temperature, double lowerLimit, double upperLimit) {
    if (temperature > upperLimit)
        return 1;
    if (temperature < lowerLimit)
        return -1;
    return 0;
}

std::int64_t temperatureTenths(double degrees) {
    return std::llround(std::clamp(degrees, -1e15, 1e15) * 10.0);
}

void buildSampleList(const CodeBuffer& codes, double lowerLimit, double upperLimit, const ResistanceTable& calibrated,
                     std::vector<TemperatureSample>& samples) {
    samples.clear();
    // A table built from a damaged reference table would give plausible but wrong temperatures.
    if (!calibrated.usable)
        return;
    samples.reserve(ImageLayout::kMaxSamples);
    // A log repeats a few hundred 10-bit codes thousands of times: each is converted once.
    constexpr int kCodes = 1024;
    std::array<TemperatureSample, kCodes> converted;
    std::array<bool, kCodes> known{};
    for (int i = 0; i < kCodeBufferSize; ++i) {
        const std::uint16_t code = codes[i];
        if (code == 0)
            break;
        if (code >= kCodes || !known[code]) {
            const double temperature = lookupTemperature(calibrated, codeToResistance(code)).temperature;
            // A reading beyond the table is shown at its edge, yet lies beyond every limit on that side:
            // counted as within a limit at the edge it would turn a failed check into a passed one.
            const int beyond = codeBeyondTable(code, calibrated);
            const TemperatureSample sample{
                temperature, beyond != 0 ? beyond : ClassifyAlarmState(temperature, lowerLimit, upperLimit), i};
            if (code < kCodes) {
                converted[code] = sample;
                known[code] = true;
            }
            samples.push_back(sample);
            continue;
        }
        samples.push_back({converted[code].temperature, converted[code].alarmState, i});
    }
}
