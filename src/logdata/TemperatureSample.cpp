#include "logdata/TemperatureSample.h"

#include <algorithm>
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
    samples.reserve(ImageLayout::kMaxSamples);
    for (int i = 0; i < kCodeBufferSize; ++i) {
        if (codes[i] == 0)
            break;
        const double temperature = lookupTemperature(calibrated, codeToResistance(codes[i])).temperature;
        samples.push_back({temperature, ClassifyAlarmState(temperature, lowerLimit, upperLimit), i});
    }
}
