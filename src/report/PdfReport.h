#pragma once

#include "report/ReportInput.h"

#include <QString>

#include <cstdint>
#include <vector>

// The PDF report of the current log, written with libharu: a first page with the title, the report
// date, the transport texts, the device settings, the logging summary, the product table and the chart
// picture, then the readings, 54 to a page, out-of-limit readings in red. Every page has the library's
// default size (A4 portrait). Every text is drawn in the report font (ReportFont.h), embedded with the
// glyphs the document uses and mapped back to its characters, so viewers draw it as it was laid out and
// copy and search it as the characters drawn. A value that would run into the label after it (or over
// the page's right margin) is drawn smaller, and below a smallest size narrower, so that it ends before;
// no label moves.
//
// `chartPixels` is the chart page's report image after RenderChartImage: 840 x 480 pixels, rows
// top-down, blue, green, red. It is not changed.
//
// The document is made in memory and saved through saveReportFile (ReportFile.h): the file at `path`
// is the whole document or stays as it was. Nothing is printed; on a failure `errorText` says, in words,
// "<path>: <what failed>"; a report font that is not installed is such a failure.
bool WritePdfReport(const QString& path, const ReportInput& input, const std::vector<std::uint8_t>& chartPixels,
                    QString* errorText = nullptr);
