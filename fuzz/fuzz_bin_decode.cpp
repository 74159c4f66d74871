// The decode chain of a .bin file, as a download or a load runs it: settings, calibration, limits,
// readings, summary, history row, products. Properties: the bisection lookup gives the linear
// lookup's row for every reading and limit, every reading lies in [-30.0, 70.0] and has the alarm
// state of its limits (or of the table's side it lies beyond), and the summary counts every reading.

#include "FuzzInput.h"
#include "analysis/LogSummary.h"
#include "logdata/ProductList.h"
#include "config/ReferenceTableFile.h"
#include "logdata/LogData.h"
#include "logdata/LogIndexEntry.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
ReferenceTables* g_tables = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The shipped tables beside the program, loaded once: no file is touched inside the loop.
    g_tables = new ReferenceTables;
    if (!LoadReferenceTables(programDir(), *g_tables).isEmpty()) {
        std::fprintf(stderr, "fuzz_bin_decode: the reference tables beside the program are needed\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto log = std::make_unique<LogData>();
    log->image.clear();
    std::copy_n(data, std::min<std::size_t>(size, kImageSize), log->image.data());

    log->parameters = decodeLoggerParameters(log->image);
    log->transport = decodeTransportInfo(log->image);
    ResistanceTable calibrated;
    calibrateTable(log->parameters.standardSampleValue, log->parameters.sensorSampleValue, *g_tables, calibrated);
    checkLimitsFitTable(log->parameters.lowerLimitCode, log->parameters.upperLimitCode, calibrated);
    unpackSampleArea(log->image, log->codes);
    if (!calibrated.usable) {
        // A logger the tables do not fit is refused with its reason, and no reading is converted.
        FUZZ_CHECK(!calibrated.unfit.isEmpty());
        buildSampleList(log->codes, 0, 0, calibrated, log->samples);
        FUZZ_CHECK(log->samples.empty());
        return 0;
    }
    const int lower = limitCodeToDegrees(log->parameters.lowerLimitCode, calibrated);
    const int upper = limitCodeToDegrees(log->parameters.upperLimitCode, calibrated);
    FUZZ_CHECK(lower >= -30 && lower <= 70 && upper >= -30 && upper <= 70);
    for (std::uint16_t code : {log->parameters.lowerLimitCode, log->parameters.upperLimitCode}) {
        const double r = codeToResistance(code);
        FUZZ_CHECK(lookupTemperature(calibrated, r).row == lookupTemperatureLinear(calibrated, r).row);
    }

    buildSampleList(log->codes, lower, upper, calibrated, log->samples);
    FUZZ_CHECK(static_cast<int>(log->samples.size()) == countSamples(log->image));
    // The linear lookup runs once for each code (a log repeats its codes many times over).
    static std::vector<std::uint8_t> compared(0x10000);
    std::fill(compared.begin(), compared.end(), std::uint8_t{0});
    for (const TemperatureSample& s : log->samples) {
        const std::uint16_t code = log->codes[static_cast<std::size_t>(s.index)];
        if (!compared[code]) {
            compared[code] = 1;
            const double r = codeToResistance(code);
            const LookupResult fast = lookupTemperature(calibrated, r);
            const LookupResult linear = lookupTemperatureLinear(calibrated, r);
            FUZZ_CHECK(fast.row == linear.row && fast.temperature == linear.temperature);
        }
        FUZZ_CHECK(s.temperature >= -30.0001 && s.temperature <= 70.0001);
        // A reading beyond the table lies beyond every limit on its side, whatever its shown edge value.
        const int beyond = codeBeyondTable(code, calibrated);
        FUZZ_CHECK(s.alarmState == (beyond != 0 ? beyond : ClassifyAlarmState(s.temperature, lower, upper)));
    }
    const LogSummary summary = ComputeLogSummary(*log);
    FUZZ_CHECK(summary.dataPoints == static_cast<int>(log->samples.size()));
    FUZZ_CHECK(std::isfinite(summary.averageTemperature));

    const LogIndexEntry entry = makeLogIndexEntry(QStringLiteral("x.bin"), log->image);
    FUZZ_CHECK(static_cast<std::int64_t>(entry.startTime) == (startTime(log->parameters) & 0xFFFFFFFF));

    ProductList products;
    products.DecodeProductList(log->image);
    FUZZ_CHECK(products.entries().size() <= 10);
    return 0;
}
