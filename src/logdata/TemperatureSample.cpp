#include "logdata/TemperatureSample.h"

int ClassifyAlarmState(double temperature, double lowerLimit, double upperLimit) {
    if (temperature > upperLimit)
        return 1;
    if (temperature < lowerLimit)
        return -1;
    return 0;
}

void buildSampleList(const CodeBuffer& codes, double lowerLimit, double upperLimit, const ResistanceTable& calibrated,
                     std::vector<TemperatureSample>& samples) {
    samples.clear();
    // A table built from a damaged reference table would give plausible but wrong temperatures.
    if (!calibrated.usable)
        return;
    samples.reserve(ImageLayout::kMaxSamples);
    for (int i = 0; i < kCodeBufferSize; ++i) {
        if (codes[i] == 0)
            break;
        const double temperature = lookupTemperature(calibrated, codeToResistance(codes[i])).temperature;
        samples.push_back({temperature, ClassifyAlarmState(temperature, lowerLimit, upperLimit), i});
    }
}
