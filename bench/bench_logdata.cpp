// Figures for the refresh that follows every download: calibration, limit decoding, unpacking,
// the sample list and the summary of a full log (8772 samples).

#include "BenchTables.h"
#include "BenchTiming.h"
#include "analysis/LogSummary.h"
#include "config/ReferenceTableFile.h"
#include "device/SimulatedTrip.h"
#include "logdata/LogData.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <random>

// Builds one full log in memory, times each stage of the refresh on it, then the whole chain. The
// stages share state, so their order matters: the calibration figures leave behind the table that
// the limits and lookups read, and the unpack figure fills the codes behind the sample list and
// the probes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("NIMBREL_ROOT", root.path().toUtf8());

    const std::unique_ptr<ReferenceTables> refs = benchTables();
    if (refs == nullptr)
        return 1;

    // A full log: 8772 readings spread over the usual range.
    auto log = std::make_unique<LogData>();
    // The simulated trip supplies the calibration values and limit codes; packSampleArea below
    // puts the random codes in place of its readings.
    log->image = makeSimulatedTrip(TripOptions{}, *refs);
    // A fixed seed gives the same codes on every start, so figures from two builds compare like
    // with like.
    std::mt19937 rng(5);
    CodeBuffer codes{};
    // Codes run from 150 to 449: a draw with remainder 299 gives 150 + 299 = 449.
    for (int i = 0; i < ImageLayout::kMaxSamples; ++i)
        codes[i] = static_cast<std::uint16_t>(150 + rng() % 300);
    packSampleArea(codes, log->image);
    log->parameters = decodeLoggerParameters(log->image);
    const LoggerParameters& p = log->parameters;

    auto calibrated = std::make_unique<ResistanceTable>();
    const int runs = 200;

    printFigure("calibrate (table and current.txt dump)", medianMicroseconds(runs, [&] {
                    calibrate(p.standardSampleValue, p.sensorSampleValue, *refs, *calibrated);
                }));
    printFigure("calibrateTable (table only)", medianMicroseconds(runs, [&] {
                    calibrateTable(p.standardSampleValue, p.sensorSampleValue, *refs, *calibrated);
                }));
    // Decoded once from the table just calibrated, so the sample list figure below leaves out the
    // cost of limit decoding.
    const double lower = limitCodeToDegrees(p.lowerLimitCode, *calibrated);
    const double upper = limitCodeToDegrees(p.upperLimitCode, *calibrated);

    printFigure("countSamples (full log)", medianMicroseconds(runs, [&] {
                    // The volatile store keeps the optimiser from discarding the result as unused.
                    volatile int n = countSamples(log->image);
                    (void)n;
                }));
    printFigure("unpackSampleArea", medianMicroseconds(runs, [&] { unpackSampleArea(log->image, log->codes); }));
    printFigure("buildSampleList + ComputeLogSummary (8772 samples)", medianMicroseconds(runs, [&] {
                    buildSampleList(log->codes, lower, upper, *calibrated, log->samples);
                    volatile double avg = ComputeLogSummary(*log).averageTemperature;
                    (void)avg;
                }));

    // The resistances are worked out beforehand, so both lookup figures time only the search, over
    // the same probes.
    std::vector<double> probes;
    for (int i = 0; i < ImageLayout::kMaxSamples; ++i)
        probes.push_back(codeToResistance(log->codes[i]));
    // Fewer repeats than the other figures, yet 50 runs still make 50 x 8772 = 438 600 lookups.
    printFigure("8772 lookups, counting rows from row 0", medianMicroseconds(50, [&] {
                    double sum = 0;
                    // Summing makes every temperature count towards the stored result.
                    for (double r : probes)
                        sum += lookupTemperatureLinear(*calibrated, r).temperature;
                    volatile double keep = sum;
                    (void)keep;
                }));
    printFigure("8772 lookups, bisection", medianMicroseconds(50, [&] {
                    double sum = 0;
                    for (double r : probes)
                        sum += lookupTemperature(*calibrated, r).temperature;
                    volatile double keep = sum;
                    (void)keep;
                }));

    // The limits are decoded again inside each run because they depend on the table calibrated
    // just before them. Likewise the codes must be unpacked before the list is built, and the list
    // built before the summary reads it.
    printFigure("whole refresh: calibrate, both limits, 8772 samples, summary", medianMicroseconds(runs, [&] {
                    calibrate(p.standardSampleValue, p.sensorSampleValue, *refs, *calibrated);
                    const double lo = limitCodeToDegrees(p.lowerLimitCode, *calibrated);
                    const double hi = limitCodeToDegrees(p.upperLimitCode, *calibrated);
                    unpackSampleArea(log->image, log->codes);
                    buildSampleList(log->codes, lo, hi, *calibrated, log->samples);
                    volatile int n = ComputeLogSummary(*log).dataPoints;
                    (void)n;
                }));
    return 0;
}
