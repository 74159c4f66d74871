#pragma once

#include "report/ReportInput.h"

struct ChartDrawing;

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
// The report carries its evidence: the download's fingerprint (the SHA-256 of its 16384 bytes) as a
// line "Download SHA-256: <hex>" in small print at the foot of every page, below everything else, and in
// the document information (Subject "Download SHA-256: <hex>", Keywords "<hex>"); and two attached
// files named after the download's .bin file: "<name>.bin", the download itself, and "<name>.csv", its
// readings as the CSV export writes them (ReadingsCsv.h). They are made in memory, never on a disk.
//
// `chartPixels` is the chart page's report image after RenderChartImage: 840 x 480 pixels, rows
// top-down, blue, green, red. It is not changed.
//
// The document is made in memory and saved through saveReportFile (ReportFile.h): the file at `path`
// is the whole document or stays as it was. Nothing is printed; on a failure `errorText` says, in words,
// "<path>: <what failed>"; a report font that is not installed is such a failure.
//
// `chart`, when given, is the same chart recorded as drawing steps (ChartRecorder.h): it is then drawn as
// paths and text in its place instead of `chartPixels`, so it prints sharp at any resolution and its
// labels can be searched.
bool WritePdfReport(const QString& path, const ReportInput& input, const std::vector<std::uint8_t>& chartPixels,
                    QString* errorText = nullptr, const ChartDrawing* chart = nullptr);
