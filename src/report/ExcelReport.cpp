#include "report/ExcelReport.h"

#include "logdata/DownloadFingerprint.h"
#include "platform/FileNames.h"
#include "platform/NumberFormat.h"
#include "report/LibXlsxWriter.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// libxlsxwriter, opened by the first WriteExcelReport: every other call follows it.
const LibXlsxWriter& xlsx() {
    return *LibXlsxWriter::load(nullptr);
}

constexpr double kColumnWidth = 18;
constexpr int kPictureColumns = 7;
constexpr int kPictureRows = 21;
constexpr int kHeadingCharacters = 99;
constexpr std::uint8_t kPaperA4 = 9;
// The fingerprint line under the last row: in a smaller font than the sheet's 11 points.
constexpr double kFingerprintFontSize = 8;
// A local time "yyyy-MM-dd HH:mm:ss" fills its column; one with its offset from UTC is longer.
constexpr qsizetype kPlainTimeCharacters = 19;

// The library writes a workbook only to a file: it is made in a private folder of the temporary folder
// (named by this prefix and six random characters), read back and saved under the user's name.
constexpr char kScratchPrefix[] = "olvix-workbook-";
// Making a workbook takes well under a second; a folder this old belongs to an export that was killed.
constexpr qint64 kStaleScratchSeconds = 600;

// Removes the private folders that killed exports of this user left in the temporary folder.
void removeStaleScratchFolders() {
    const QDir temp(QDir::tempPath());
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kStaleScratchSeconds);
    const QString pattern = QLatin1String(kScratchPrefix) + QStringLiteral("??????");
    for (const QFileInfo& folder : temp.entryInfoList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!folder.isSymLink() && folder.ownerId() == ::getuid() && folder.lastModified().toUTC() < before)
            QDir(folder.filePath()).removeRecursively();
    }
}

// The sheet as the report fills it: rows and columns counted from 1 as on the sheet. The first
// error of the library is kept; later calls change nothing that matters, since the file is then
// not committed.
class ReportSheet {
public:
    ReportSheet(lxw_workbook* workbook, lxw_worksheet* sheet) : m_sheet(sheet) {
        m_centred = xlsx().workbook_add_format(workbook);
        centre(m_centred);
        m_text = xlsx().workbook_add_format(workbook);
        centre(m_text);
        xlsx().format_set_num_format_index(m_text, 49); // "@", Text
        m_longText = xlsx().workbook_add_format(workbook);
        centre(m_longText);
        xlsx().format_set_num_format_index(m_longText, 49);
        xlsx().format_set_shrink(m_longText);
        m_oneDecimal = xlsx().workbook_add_format(workbook);
        centre(m_oneDecimal);
        xlsx().format_set_num_format(m_oneDecimal, "0.0");
        m_date = xlsx().workbook_add_format(workbook);
        centre(m_date);
        xlsx().format_set_num_format(m_date, "yyyy-mm-dd");
        // Left-aligned, so that the line, wider than its column, runs on into the empty cells right of it.
        m_small = xlsx().workbook_add_format(workbook);
        xlsx().format_set_align(m_small, LXW_ALIGN_LEFT);
        xlsx().format_set_align(m_small, LXW_ALIGN_VERTICAL_CENTER);
        xlsx().format_set_font_size(m_small, kFingerprintFontSize);
    }

    // Every column of the sheet: width 18, centred.
    void setColumns() { check(xlsx().worksheet_set_column(m_sheet, 0, LXW_COL_MAX - 1, kColumnWidth, m_centred)); }

    // Printed, the sheet reads in order: on A4 portrait, the eight columns of the header scaled to the
    // width of one page (as many pages down as the readings need), and the title rows on top of every
    // page. Without this, a printout would run down columns A to C for every reading first and leave the
    // title and columns D to H for the last pages.
    void setPrinting() {
        xlsx().worksheet_set_paper(m_sheet, kPaperA4);
        xlsx().worksheet_set_portrait(m_sheet);
        xlsx().worksheet_fit_to_pages(m_sheet, 1, 0);
        check(xlsx().worksheet_repeat_rows(m_sheet, row(1), row(2)));
    }

    void merge(int firstRow, int firstColumn, int lastRow, int lastColumn, const QString& text) {
        used(lastRow);
        check(xlsx().worksheet_merge_range(m_sheet, row(firstRow), col(firstColumn), row(lastRow), col(lastColumn),
                                           text.toUtf8().constData(), m_centred));
    }

    // A label or a text from the logger or the user, as it is.
    void text(int r, int c, const QString& value) {
        used(r);
        check(xlsx().worksheet_write_string(m_sheet, row(r), col(c), value.toUtf8().constData(), m_centred));
    }
    // A value the report writes with a leading apostrophe: text, without the apostrophe.
    void quoted(int r, int c, const QString& value) {
        used(r);
        check(xlsx().worksheet_write_string(m_sheet, row(r), col(c), value.toUtf8().constData(), m_text));
    }
    void integer(int r, int c, int value) {
        used(r);
        check(xlsx().worksheet_write_number(m_sheet, row(r), col(c), value, m_centred));
    }
    // A temperature formatted "%.1f": the number that text reads as, shown with one decimal.
    void temperature(int r, int c, double value) {
        used(r);
        QByteArray digits;
        appendFixed(digits, value, 1);
        bool ok = false;
        const double rounded = digits.toDouble(&ok); // the C conventions, whatever the language
        check(xlsx().worksheet_write_number(m_sheet, row(r), col(c), ok ? rounded : value, m_oneDecimal));
    }
    // A reading's time: text; one that carries its offset from UTC is shrunk to its column's width.
    void readingTime(int r, int c, const QString& value) {
        used(r);
        lxw_format* format = value.size() > kPlainTimeCharacters ? m_longText : m_text;
        check(xlsx().worksheet_write_string(m_sheet, row(r), col(c), value.toUtf8().constData(), format));
    }
    // "yyyy-MM-dd" becomes a date; anything else stays text.
    void date(int r, int c, const QString& value) {
        const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid() || d.year() < 1900) {
            text(r, c, value);
            return;
        }
        lxw_datetime datetime{d.year(), d.month(), d.day(), 0, 0, 0};
        used(r);
        check(xlsx().worksheet_write_datetime(m_sheet, row(r), col(c), &datetime, m_date));
    }

    void picture(int r, int c, const QByteArray& bitmap) {
        lxw_image_options options{};
        options.x_scale = double(kPictureColumns * kExcelColumnPixels) / kReportChartWidth;
        options.y_scale = double(kPictureRows * kExcelRowPixels) / kReportChartHeight;
        options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
        check(xlsx().worksheet_insert_image_buffer_opt(m_sheet, row(r), col(c),
                                                       reinterpret_cast<const unsigned char*>(bitmap.constData()),
                                                       static_cast<size_t>(bitmap.size()), &options));
    }

    // A text in the small font, in column A two rows under the last row written so far.
    // `below` rows under the last row of the table.
    void underLastRow(const QString& value, int below) {
        check(xlsx().worksheet_write_string(m_sheet, row(m_lastRow + below), col(1), value.toUtf8().constData(),
                                            m_small));
    }

    lxw_error error() const { return m_error; }

private:
    static void centre(lxw_format* format) {
        xlsx().format_set_align(format, LXW_ALIGN_CENTER);
        xlsx().format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    }
    static lxw_row_t row(int r) { return static_cast<lxw_row_t>(r - 1); }
    static lxw_col_t col(int c) { return static_cast<lxw_col_t>(c - 1); }
    void used(int r) { m_lastRow = std::max(m_lastRow, r); }
    void check(lxw_error e) {
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
    }

    lxw_worksheet* m_sheet;
    lxw_format* m_centred;
    lxw_format* m_text;
    lxw_format* m_longText;
    lxw_format* m_oneDecimal;
    lxw_format* m_date;
    lxw_format* m_small;
    int m_lastRow = 0;
    lxw_error m_error = LXW_NO_ERROR;
};

// `sha256`: the download's fingerprint, for the line under the last row.
void fillSheet(ReportSheet& sheet, const ReportInput& input, const QByteArray& chartBitmap, const QString& sha256) {
    const ParameterState& state = *input.state;
    const LoggerParameters& p = input.log->parameters;
    const LogSummary& summary = *input.summary;
    const ReportSettings settings = reportSettings(p);
    const ReportTemperatures temperatures = reportTemperatures(state, summary);
    const QString colon = QStringLiteral(u"\uFF1A");
    const auto label = [&colon](const char* text) { return QLatin1String(text) + colon; };

    sheet.setColumns();
    sheet.setPrinting();
    sheet.merge(1, 1, 2, 8, QStringLiteral("Temperature information"));
    sheet.text(3, 8, label("Report Date") + reportDateText(input.reportDate));
    sheet.text(4, 1, label("Delivery Company"));
    sheet.text(4, 2, state.deliveryCompany);
    sheet.text(4, 5, label("Receiving Company"));
    sheet.text(4, 6, state.receivingCompany);
    sheet.text(5, 1, label("Transport Company"));
    sheet.text(5, 2, state.transportCompany);
    sheet.text(5, 5, label("Date Of Delivery"));
    sheet.date(5, 6, state.deliveryDateText);
    sheet.text(6, 1, label("Transport Number"));
    sheet.text(6, 2, state.transportNumber);

    sheet.text(8, 1, label("Device Information"));
    sheet.text(9, 1, label("Device S/N"));
    sheet.text(9, 2, state.serialNumberText);
    sheet.text(9, 7, label("Shutdown Mode"));
    sheet.text(9, 8, QStringLiteral("Manual mode"));
    sheet.text(10, 1, label("Upper Limit Alarm"));
    sheet.text(10, 2, temperatures.upperLimit);
    sheet.text(10, 3, label("Start Delay"));
    sheet.text(10, 4, QStringLiteral("%1min").arg(settings.startDelayMinutes));
    sheet.text(10, 7, label("Log Interval"));
    sheet.text(
        10, 8,
        QStringLiteral("%1%2").arg(settings.logIntervalValue).arg(settings.logIntervalInSeconds ? "sec" : "min"));
    sheet.text(11, 1, label("lower Limit Alarm"));
    sheet.text(11, 2, temperatures.lowerLimit);
    sheet.text(11, 3, label("Alarm Delay"));
    sheet.text(11, 4, QStringLiteral("%1min").arg(settings.alarmDelayMinutes));
    sheet.text(11, 7, label("Log Cycle"));
    sheet.text(11, 8, QStringLiteral("%1day").arg(settings.logCycleDays));

    sheet.text(12, 1, label("Logging Summary"));
    sheet.text(13, 1, label("Highest Temperature"));
    sheet.text(13, 2, temperatures.highest);
    sheet.text(13, 3, label("Average Temperature"));
    sheet.text(13, 4, temperatures.average);
    sheet.text(13, 7, label("Start Time"));
    sheet.readingTime(13, 8, formatLocalTime(summary.startTime));
    sheet.text(14, 1, label("Lowest Temperature"));
    sheet.text(14, 2, temperatures.lowest);
    sheet.text(14, 3, label("Data Points"));
    sheet.integer(14, 4, summary.dataPoints);
    sheet.text(14, 7, label("Stop Time"));
    sheet.readingTime(14, 8, formatLocalTime(summary.stopTime));

    for (int c = 0; c < 8; ++c)
        sheet.text(19, c + 1, QLatin1String(kProductHeadings[c]));
    const auto& products = state.products.entries();
    const int n = static_cast<int>(products.size());
    for (int i = 0; i < n; ++i) {
        const ProductInfo& product = products[static_cast<std::size_t>(i)];
        const int r = 20 + i;
        sheet.text(r, 1, product.number);
        sheet.text(r, 2, product.productName);
        sheet.text(r, 3, product.specificationModel);
        sheet.text(r, 4, product.batchNumber);
        sheet.quoted(r, 5, validUntilText(product.validUntil));
        sheet.text(r, 6, product.unit);
        sheet.quoted(r, 7, QString::number(product.quantity));
        sheet.text(r, 8, product.shipmentNumber);
    }
    sheet.text(24 + n, 1, QStringLiteral("Data Chart"));

    sheet.merge(25 + n, 1, 45 + n, kPictureColumns, QString());
    sheet.picture(25 + n, 1, chartBitmap);

    const int headingRow = 54 + 2 * n;
    for (int c = 0; c < input.readingHeadings.size(); ++c)
        sheet.quoted(headingRow, c + 1, input.readingHeadings.at(c).left(kHeadingCharacters));
    int r = headingRow + 1;
    for (const TemperatureSample& sample : input.log->samples) {
        sheet.integer(r, 1, sample.index + 1);
        sheet.readingTime(r, 2, readingTimeText(p, sample.index));
        sheet.temperature(r, 3, sample.temperature);
        ++r;
    }
    sheet.underLastRow(fingerprintLine(sha256), 2);
    if (!input.trailHead.isEmpty())
        sheet.underLastRow(trailHeadLine(input.trailHead), 3);
}

} // namespace

int WriteExcelReport(const QString& path, const ReportInput& input, const QByteArray& chartBitmap, QString* errorText) {
    const auto fail = [errorText, &path](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reportErrorText(path, reason);
        return -1;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    if (chartBitmap.isEmpty())
        return fail(QStringLiteral("the chart picture is missing"));

    removeStaleScratchFolders();
    // Removed with everything in it on every return.
    const QTemporaryDir scratch(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kScratchPrefix) +
                                QStringLiteral("XXXXXX"));
    if (!scratch.isValid()) {
        return fail(QStringLiteral("the workbook cannot be made in the temporary folder %1: %2")
                        .arg(QDir::tempPath(), scratch.errorString()));
    }
    QByteArray scratchName = encodeFileName(scratch.path());
    const QString madePath = scratch.filePath(QStringLiteral("report.xlsx"));

    QString loadError;
    if (LibXlsxWriter::load(&loadError) == nullptr)
        return fail(QStringLiteral("the workbook cannot be made: ") + loadError);
    lxw_workbook_options options{};
    options.tmpdir = scratchName.data();
    lxw_workbook* workbook = xlsx().workbook_new_opt(encodeFileName(madePath).constData(), &options);
    if (workbook == nullptr)
        return fail(QStringLiteral("the workbook cannot be made: ") + QString::fromLocal8Bit(std::strerror(ENOMEM)));
    lxw_worksheet* worksheet = xlsx().workbook_add_worksheet(workbook, "Temperature information");
    if (worksheet == nullptr) {
        xlsx().workbook_close(workbook);
        return fail(QStringLiteral("the workbook cannot be made: the sheet cannot be added"));
    }
    // The download's fingerprint in the document properties (docProps/core.xml).
    const QString sha256 = downloadSha256(input.log->image);
    QByteArray subject = fingerprintLine(sha256).toLatin1();
    QByteArray keywords = reportKeywords(sha256).toLatin1();
    lxw_doc_properties properties{};
    properties.subject = subject.data();
    properties.keywords = keywords.data();
    // The workbook's date is the report date, so the same download and report date always give the same
    // workbook (the library dates the parts inside it alike).
    const QDateTime reportDate = input.reportDate.isValid() ? input.reportDate : QDateTime::currentDateTime();
    properties.created = static_cast<time_t>(reportDate.toSecsSinceEpoch());
    lxw_error described = xlsx().workbook_set_properties(workbook, &properties);
    // How the report was made, beside the download (ReportInput.h), as custom properties.
    QByteArray maker = reportMaker().toLatin1();
    QByteArray dateStamp = reportDateStamp(reportDate).toLatin1();
    QByteArray trailHead = input.trailHead.toLatin1();
    if (described == LXW_NO_ERROR)
        described = xlsx().workbook_set_custom_property_string(workbook, kReportCreatorKey, maker.data());
    if (described == LXW_NO_ERROR)
        described = xlsx().workbook_set_custom_property_string(workbook, kReportDateKey, dateStamp.data());
    if (described == LXW_NO_ERROR && !trailHead.isEmpty())
        described = xlsx().workbook_set_custom_property_string(workbook, kReportTrailHeadKey, trailHead.data());
    lxw_error filled = LXW_NO_ERROR;
    lxw_error closed = LXW_NO_ERROR;
    {
        // The library prints the numbers into the sheet's XML as the C library formats them, in the
        // user's language: a German one would make 7.4 read "7,4", which spreadsheets read as 7 or as
        // text. The sheet is filled and written with the C conventions.
        const CNumericLocale cNumbers;
        ReportSheet sheet(workbook, worksheet);
        fillSheet(sheet, input, chartBitmap, sha256);
        filled = described != LXW_NO_ERROR ? described : sheet.error();
        closed = xlsx().workbook_close(workbook);
        if (!cNumbers.active() && filled == LXW_NO_ERROR && closed == LXW_NO_ERROR)
            return fail(QStringLiteral("the workbook cannot be made: the C library cannot write numbers with a "
                                       "decimal point"));
    }
    if (filled != LXW_NO_ERROR)
        return fail(QStringLiteral("the workbook cannot be made: ") + QString::fromUtf8(xlsx().lxw_strerror(filled)));
    if (closed != LXW_NO_ERROR) {
        return fail(QStringLiteral("the workbook cannot be made in the temporary folder %1: %2")
                        .arg(QDir::tempPath(), QString::fromUtf8(xlsx().lxw_strerror(closed))));
    }

    QFile made(madePath);
    if (!made.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the workbook made cannot be read back: ") + made.errorString());
    const QByteArray content = made.readAll();
    if (made.error() != QFileDevice::NoError || content.size() != made.size())
        return fail(QStringLiteral("the workbook made cannot be read back: ") + made.errorString());
    made.close();
    return saveReportFile(path, content, errorText) ? 0 : -1;
}
