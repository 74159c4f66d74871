#pragma once

#include "report/ReportInput.h"

#include <QByteArray>
#include <QString>

// The workbook report of the current log, written with libxlsxwriter as an Office Open XML workbook
// under the name the user chose: one sheet "Temperature information", every cell centred both ways,
// every column 18 wide, the header fields, device settings, summary and product table, the chart
// picture covering the merged block A(25+n):G(45+n) (n = number of products), and one row per reading
// from row 55 + 2n under the data table's headings in row 54 + 2n. Two rows under the last row, in column
// A, a small "Download SHA-256: <hex>" names the download by its fingerprint, which the document
// properties also carry (subject "Download SHA-256: <hex>", keywords "<hex>"), whose creation date is the
// report date: the same input gives the same file, byte for byte, whenever it is made.
//
// Values the report formats as numbers (reading numbers, temperatures, data points) are numbers, the
// date of delivery is a date shown as yyyy-mm-dd, the values written "as text" (times, dates of
// validity, quantities, the readings' headings) are text cells in the Text format, and labels and
// every text from the logger or the user stay text exactly as they are.
//
// `chartBitmap` is the chart picture as a 24-bit bitmap file's bytes (840 x 480). The workbook is made
// in a private folder of the temporary folder (removed again on every return) and saved through
// saveReportFile (ReportFile.h): the file at `path` is the whole workbook or stays as it was.
//
// Returns 0 when the workbook was written, -1 otherwise, with `errorText` saying in words
// "<path>: <what failed>". Nothing is printed.
int WriteExcelReport(const QString& path, const ReportInput& input, const QByteArray& chartBitmap,
                     QString* errorText = nullptr);

// The size of the picture block in pixels as the workbook lays it out: 7 columns of width 18, 21 rows
// of the default height.
constexpr int kExcelColumnPixels = 131; // width 18: 18 x 7 + 5 padding
constexpr int kExcelRowPixels = 20;     // 15 points
