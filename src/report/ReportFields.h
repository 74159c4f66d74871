#pragma once

#include "report/ReportInput.h"

#include <QString>

#include <vector>

// One value of the PDF report's first page and the label drawn before it on the same line.
struct ReportField {
    double x = 0;  // where the label starts, in points from the page's left edge
    QString label; // as drawn, a tab drawn as a gap; empty for a cell of the product table
    QString value;
    QString name;             // the field in words: the label without its colon and gaps, "product 2 Quantity"
    bool fromDownload = true; // false for the report date, which the download does not give
};

// One line of fields: each value is drawn after its label and within its room, up to the next label
// of the line (the last one up to the page's right margin).
struct ReportFieldLine {
    int below = 0;    // the baseline, in points below the first line of fields (70 points below the top)
    double size = 10; // the font size of the line
    std::vector<ReportField> fields;
};

// The fields of the first page in the order they are drawn: the header, the device settings, the
// logging summary and one line per product under the product table's headings. The PDF report draws
// exactly these, and "olvix-cli verify" reads them back, so the two cannot differ in what they take
// from the download. `pageWidth` places the report date.
std::vector<ReportFieldLine> firstPageFields(const ReportInput& input, double pageWidth);

// The columns of the product table, in points from the page's left edge.
constexpr double kProductColumns[] = {60, 140, 240, 340, 390, 435, 460, 495};
// The product table's headings line, in points below the first line of fields; its rows follow 15,
// 25, 35, ... points lower.
constexpr int kProductHeadingsBelow = 230;
// The product table's headings, in column order, as both reports and the parameter page name them.
extern const char* const kProductHeadings[8];
