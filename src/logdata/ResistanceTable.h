#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Resistance tables of the thermistor: row r stands for -30.0 + 0.1 * r degrees Celsius, the
// resistance (kilo-ohms) falls from row to row.

constexpr int kTableRows = 1001;

struct TableRow {
    double tableTemperature = 0.0;
    double tableResistance = 0.0;
};

struct ResistanceTable {
    std::array<TableRow, kTableRows> rows{};
    // True when no row's resistance is below the next one's: the lookup may then bisect. Whoever
    // changes rows calls refreshOrder(); while it is false the lookup counts rows one by one.
    bool nonIncreasing = false;
    // False for a reference table whose file is missing or damaged, and for a calibrated table built
    // from one: its temperatures must not be shown (buildSampleList converts nothing with it).
    bool usable = true;
    // Why a calibrated table built from sound reference tables does not fit the logger it was built
    // for (a calibration reading or an alarm limit beyond the tables' range); it is then not usable
    // either. Empty otherwise.
    QString unfit;

    void refreshOrder();
};

struct ReferenceTables {
    ResistanceTable low;
    ResistanceTable middle;
    ResistanceTable high;
};

struct LookupResult {
    double temperature = 0.0;
    double resistance = 0.0;
    int row = 0;
};

// The nearest row for resistance R. k = the number of leading rows whose resistance is strictly
// greater than R; k = 0 gives row 0 as stored, k = 1001 gives +70.0, otherwise the nearer of
// rows k-1 and k, a tie going to the colder row k-1.
LookupResult lookupTemperature(const ResistanceTable& table, double resistance);

// The same answer by counting rows from row 0 (the reference the fast path must agree with).
LookupResult lookupTemperatureLinear(const ResistanceTable& table, double resistance);

// Divider formulas: a 10-bit code (times 4 on a 4096 scale) and a 16-bit calibration reading.
double codeToResistance(std::uint16_t code);
double readingToResistance(std::uint16_t reading);

// Rebuilds the calibrated table between the middle table and the high or low one. It is usable only
// when all three reference tables are, and when both calibration readings lie within the middle
// table's range of resistances (a reading of 0 is one never taken and is not checked): readings the
// tables cannot hold would move every temperature by clamping to the tables' edge (tables in ohms
// instead of kilo-ohms put every reading at +70.0). Then `unfit` says why.

void calibrateTable(std::uint16_t standardSampleValue, std::uint16_t sensorSampleValue, const ReferenceTables& refs,
                    ResistanceTable& calibrated);

// calibrateTable, then the dump "current.txt" in <data root>/reftable. Returns why the dump could not
// be written ("<path>: <reason>"), empty when it was; the table is calibrated either way.
QString calibrate(std::uint16_t standardSampleValue, std::uint16_t sensorSampleValue, const ReferenceTables& refs,
                  ResistanceTable& calibrated);

// Writes the table in the reference file layout "%.1f    %.3f" with CR LF line ends; false with the
// reason in `error` when it was not written.
bool writeTableDump(const ResistanceTable& table, const QString& path, QString* error = nullptr);

// Marks a usable calibrated table unusable, with the reason in `unfit`, when an alarm limit code of the
// logger converts only by clamping to an edge of the table: its resistance lies beyond row 0 or row
// 1000 by more than one code step (the step a limit written at the edge loses when it is encoded). A
// code of 0 is a limit never set and is not checked. A limit clamped so would hide readings beyond it.
void checkLimitsFitTable(std::uint16_t lowerLimitCode, std::uint16_t upperLimitCode, ResistanceTable& calibrated);

// True when the resistance of `code` lies beyond the table's range: hotter than row 1000 or colder
// than row 0. Such a reading is shown at the edge (+70.0 or -30.0) but is beyond any limit on that side.
int codeBeyondTable(std::uint16_t code, const ResistanceTable& table); // +1 hotter, -1 colder, 0 within

// A limit code as whole degrees, and whole degrees back to a code.
int limitCodeToDegrees(std::uint16_t code, const ResistanceTable& calibrated);
std::uint16_t degreesToLimitCode(double degrees, const ResistanceTable& calibrated);
