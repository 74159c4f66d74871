/*
 * Turns the input of an export into the positioned lines of the report's first page. Settings,
 * temperatures and times are formatted by the helpers of ReportInput and joined with the transport
 * texts into a fixed list of lines; the product lines are then appended from the parameter state.
 * A field's name comes from its label or, in the product table, from the row number and the column
 * heading.
 */
#include "report/ReportFields.h"

#include <iterator>

const char* const kProductHeadings[8] = {
    "Number", "Product Name", "Specification Model", "Product Batch Number", "Period of validity",
    "unit",   "Quantity",     "Shipment Number"};

namespace {

// "Receiving Company:\t\t" -> "Receiving Company".
QString fieldName(const QString& label) {
    // Trimming comes first: the tabs behind the colon would otherwise hide it from the test below,
    // which looks at the last character.
    QString name = label.trimmed();
    // Labels end in either the ASCII or the full-width colon, so "Shutdown Mode" loses its U+FF1A
    // here.
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name.chop(1);
    return name;
}

ReportField field(double x, const QString& label, const QString& value, bool fromDownload = true) {
    return {x, label, value, fieldName(label), fromDownload};
}

} // namespace

// The input's log, summary and state are dereferenced without a test, so they must be set. Without
// products the result ends at the line with the stop time.
std::vector<ReportFieldLine> firstPageFields(const ReportInput& input, double pageWidth) {
    const ParameterState& state = *input.state;
    const LogSummary& summary = *input.summary;
    const ReportSettings settings = reportSettings(input.log->parameters);
    const ReportTemperatures temperatures = reportTemperatures(state, summary);
    // Value and unit belong together: an interval of 30 s prints as "30sec", one of 90 s as
    // "1min".
    const QString interval = QStringLiteral("%1%2")
                                 .arg(settings.logIntervalValue)
                                 .arg(settings.logIntervalInSeconds ? QStringLiteral("sec") : QStringLiteral("min"));

    // On a page 595 points wide the report date starts at 595 - 240 = 355.
    std::vector<ReportFieldLine> lines = {
        {0, 10, {field(pageWidth - 240, QStringLiteral("Report Date:"), reportDateText(input.reportDate), false)}},
        {15,
         10,
         {field(50, QStringLiteral("Receiving Company:\t\t"), state.receivingCompany),
          field(310, QStringLiteral("Delivery Company:\t\t"), state.deliveryCompany)}},
        {30,
         10,
         {field(50, QStringLiteral("Transport Company:\t\t"), state.transportCompany),
          field(310, QStringLiteral("Date Of Delivery:\t\t"), state.deliveryDateText)}},
        {45, 10, {field(50, QStringLiteral("Transport Number:\t\t"), state.transportNumber)}},
        {110,
         10,
         {field(50, QStringLiteral("Device S/N:\t\t"), state.serialNumberText),
          field(350, QStringLiteral(u"Shutdown Mode\uFF1A\t\t"), QStringLiteral("Manual Button"))}},
        {125,
         10,
         {field(50, QStringLiteral("Upper Limit Alarm:\t\t"), temperatures.upperLimit),
          field(200, QStringLiteral("Start Delay:\t\t"), QStringLiteral("%1min").arg(settings.startDelayMinutes)),
          field(350, QStringLiteral("Log Interval:\t\t"), interval)}},
        {140,
         10,
         {field(50, QStringLiteral("Lower Limit Alarm:\t\t"), temperatures.lowerLimit),
          field(200, QStringLiteral("Alarm Delay:\t\t"), QStringLiteral("%1min").arg(settings.alarmDelayMinutes)),
          field(350, QStringLiteral("Log Cycle:\t\t"), QStringLiteral("%1day").arg(settings.logCycleDays))}},
        {185,
         10,
         {field(50, QStringLiteral("Highest Temperature:\t\t"), temperatures.highest),
          field(200, QStringLiteral("Average Temperature:\t\t"), temperatures.average),
          field(350, QStringLiteral("Start Time:\t\t"), formatLocalTime(summary.startTime))}},
        {200,
         10,
         {field(50, QStringLiteral("Lowest Temperature:\t\t"), temperatures.lowest),
          field(200, QStringLiteral("Data Points:\t\t\t"), QString::number(summary.dataPoints)),
          field(350, QStringLiteral("Stop Time:\t\t"), formatLocalTime(summary.stopTime))}},
    };

    // One counter indexes headings, columns and values below. The assertion ties the first two;
    // the values must be kept in the same number and order by hand.
    static_assert(std::size(kProductHeadings) == std::size(kProductColumns));
    int row = 0;
    for (const ProductInfo& product : state.products.entries()) {
        const QString values[] = {product.number,
                                  product.productName,
                                  product.specificationModel,
                                  product.batchNumber,
                                  validUntilText(product.validUntil),
                                  product.unit,
                                  QString::number(product.quantity),
                                  product.shipmentNumber};
        // The increment happens here, so row is already one-based when the names are built: the
        // first product lies at 230 + 15 + 0 = 245 with names such as "product 1 Quantity", the
        // second at 255.
        ReportFieldLine line{kProductHeadingsBelow + 15 + 10 * row++, 7, {}};
        for (std::size_t c = 0; c < std::size(kProductColumns); ++c) {
            const QString name = QStringLiteral("product %1 %2").arg(row).arg(QLatin1String(kProductHeadings[c]));
            line.fields.push_back({kProductColumns[c], QString(), values[c], name, true});
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
