/*
 * Lays a journey out as a PDF and stores in it what ties the document to its loggers' downloads.
 * WriteJourneyPdf() first checks the input, then draws the chart, collects the characters and puts
 * the font subset and the downloads into files; only then does JourneyWriter create, fill and save
 * the document in memory, and the target file is written last. The drawing methods share the
 * current page and the height reached on it, so they run in page order and each goes on where the
 * one before stopped. The record of the legs is both written and parsed here, and the two sides
 * have to keep one format.
 */
#include "report/JourneyReport.h"

#include "analysis/JourneyText.h"
#include "analysis/LogSummary.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LoggerImage.h"
#include "platform/NumberFormat.h"
#include "report/InMemoryFile.h"
#include "report/JourneyChart.h"
#include "report/PdfDocument.h"
#include "report/ReportFile.h"
#include "report/ReportFont.h"
#include "report/ReportInput.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <hpdf.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <numeric>

namespace {

// Everything is drawn between these margins; the footer alone lies below kBottom.
constexpr double kLeft = 20;
constexpr double kRight = 20;
constexpr double kTop = 40;
constexpr double kBottom = 22;

// The legs' table at kTableSize: where each column starts, in points from the page's left edge; each
// value ends a little before the next column. The download's fingerprint is a line of its own below.
constexpr double kTableSize = 6.5;
constexpr double kFingerprintSize = 5.5;
constexpr double kRowPitch = 17;
constexpr double kColumns[] = {20, 36, 148, 188, 254, 320, 412, 442, 468, 508, 536, 562};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
// A column is added in kColumns, here and in legCells() together: drawLegs() walks all three by
// one index, and a heading too few still compiles but leaves a null entry. The check stays last,
// because drawLegs() takes the last cell for the verdict.
const char* const kHeadings[kColumnCount] = {"No.",    "Source",   "Serial",  "Start",        "Stop",
                                             "Delivery -> receiving", "Limits", "Readings", "Min/max",
                                             "Above",  "Below",    "Check"};

QString degrees(double value) {
    return formatFixed(value, 1) + QStringLiteral(u"\u2103");
}

// The texts of a leg's row, column by column. Without trusted temperatures no temperature, limit or
// check is told.
QStringList legCells(const Journey& j, std::size_t i) {
    const JourneyLeg& leg = j.legs[i];
    // `figures` runs parallel to `legs` and is read at `i` whether or not the temperatures are
    // trusted, so it needs an entry for every leg.
    const JourneyLegFigures& f = j.figures[i];
    const bool known = leg.temperaturesTrusted;
    const QString unknown = kUnknownValueText;
    return {QString::number(i + 1),
            journeyLegName(leg.source),
            leg.serial,
            formatLocalTime(leg.startTime()),
            formatLocalTime(leg.stopTime()),
            leg.deliveryCompany + QStringLiteral(" -> ") + leg.receivingCompany,
            known ? QStringLiteral("%1..%2").arg(leg.lowerLimit).arg(leg.upperLimit) : unknown,
            QString::number(leg.readings.size()),
            known ? formatFixed(f.minimum, 1) + QLatin1Char('/') + formatFixed(f.maximum, 1) : unknown,
            known ? journeyMinutes(f.secondsAboveUpper) : unknown,
            known ? journeyMinutes(f.secondsBelowLower) : unknown,
            known ? (f.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")) : unknown};
}

// The products the legs name under the batch, each once, in leg order.
QString productsText(const Journey& j) {
    QStringList names;
    for (const JourneyLeg& leg : j.legs) {
        if (!leg.productName.isEmpty() && !names.contains(leg.productName))
            names.append(leg.productName);
    }
    return names.isEmpty() ? kUnknownValueText : names.join(QStringLiteral(", "));
}

// The legs an overlap names, by their numbers in the table.
QString overlapLegsText(const Journey& j, const JourneyOverlap& o) {
    QStringList numbers;
    for (const QString& source : o.legs) {
        // An overlap names its legs by source; the first leg with that source gives its index plus
        // one, so the legs at 0 and 2 print as "1, 3". A source that no leg has adds nothing.
        for (std::size_t i = 0; i < j.legs.size(); ++i) {
            if (j.legs[i].source == source) {
                numbers.append(QString::number(i + 1));
                break;
            }
        }
    }
    return numbers.join(QStringLiteral(", "));
}

// The journey's figures: label and value.
std::vector<std::pair<QString, QString>> figureLines(const Journey& j) {
    // With no covered time there is nothing behind the lowest, highest and mean temperature, so
    // they print as unknown; the times are told in any case.
    const bool covered = j.coveredSeconds > 0;
    const QString unknown = kUnknownValueText;
    return {
        {QStringLiteral("Legs"), QString::number(j.legs.size())},
        {QStringLiteral("Covered time"), journeyMinutes(j.coveredSeconds)},
        {QStringLiteral("Time above the upper limit"), journeyMinutes(j.secondsAboveUpper)},
        {QStringLiteral("Time below the lower limit"), journeyMinutes(j.secondsBelowLower)},
        {QStringLiteral("Lowest temperature"), covered ? degrees(j.minimum) : unknown},
        {QStringLiteral("Highest temperature"), covered ? degrees(j.maximum) : unknown},
        {QStringLiteral("Mean kinetic temperature"), covered ? formatFixed(j.meanKineticTemperature, 2) +
                                                                   QStringLiteral(u"\u2103")
                                                             : unknown},
        {QStringLiteral("Longest gap allowed"), journeyMinutes(j.maxGapSeconds)},
    };
}

// The journey PDF as it is drawn: page after page from the top, a new page whenever what comes next
// does not fit above the bottom margin.
class JourneyWriter {
public:
    JourneyWriter(const JourneyReportInput& input, const ChartDrawing& chart, const ReportFont& font,
                  const QString& fontFile, const std::vector<char16_t>& characters)
        : m_input(input), m_journey(*input.journey), m_chart(chart), m_pdf(font, fontFile, characters),
          m_fingerprint(journeyFingerprint(*input.journey)) {}

    bool create() { return m_pdf.create(); }
    bool setDocumentInformation();
    // The legs' downloads, from the files in memory that `files` hold in leg order.
    bool attachDownloads(const std::vector<std::unique_ptr<InMemoryFile>>& files);
    bool draw();
    bool save(QByteArray& content) { return m_pdf.save(content); }
    bool ok() const { return m_pdf.ok(); }
    QString errorText() const { return m_pdf.errorText(QStringLiteral("the legs' downloads")); }

private:
    void newPage();
    // Starts a new page unless `height` points fit above the bottom margin.
    void room(double height);
    // One line of text from x, fitted to end by `right`, at `size`, in its own text object.
    void text(double x, double y, const QString& value, double size, double right);
    void heading(const QString& title);

    void drawHead();
    void drawLegs();
    void drawChart();
    void drawGaps();
    void drawOverlaps();
    void drawFigures();

    // The input, the journey and the chart are held by reference and have to outlive the writer.
    // The journey pointer is followed in the constructor, so it must not be null;
    // WriteJourneyPdf() checks that before.
    const JourneyReportInput& m_input;
    const Journey& m_journey;
    const ChartDrawing& m_chart;
    PdfDocument m_pdf;
    const QString m_fingerprint;
    // Null until newPage() runs, which draw() does before anything else; it changes whenever a
    // part runs over to the next page, so it is not to be kept in a local across room().
    HPDF_Page m_page = nullptr;
    double m_width = 0;
    double m_y = 0; // the top of what comes next
};

bool JourneyWriter::setDocumentInformation() {
    const QString title = QStringLiteral("Journey of batch ") + m_journey.batch;
    if (!m_pdf.setInfo(HPDF_INFO_CREATOR, reportMaker()) ||
        !m_pdf.setInfo(HPDF_INFO_KEYWORDS, reportKeywords(m_fingerprint)))
        return false;
    // Each entry is tried only while those before it succeeded, and an empty trail head leaves its
    // entry out without failing. The longest gap is stored in minutes, 1800 s as "30"; this loses
    // nothing because WriteJourneyPdf() turns down seconds that make no whole minutes.
    return m_pdf.addInfo("Title", title) && m_pdf.addInfo("Subject", title) &&
           m_pdf.addInfo(kReportDateKey, reportDateStamp(m_input.reportDate)) &&
           (m_input.trailHead.isEmpty() || m_pdf.addInfo(kReportTrailHeadKey, m_input.trailHead)) &&
           m_pdf.addInfo(kJourneyBatchKey, m_journey.batch) &&
           m_pdf.addInfo(kJourneyMaxGapKey, QString::number(m_journey.maxGapSeconds / 60)) &&
           m_pdf.addInfo(kJourneyLegsKey, journeyLegsRecord(m_journey));
}

bool JourneyWriter::attachDownloads(const std::vector<std::unique_ptr<InMemoryFile>>& files) {
    QStringList sources;
    for (const JourneyLeg& leg : m_journey.legs)
        sources.append(leg.source);
    const QStringList names = journeyAttachmentNames(sources);
    // The document's list of attached files is kept in the order of their names, as readers look them up.
    std::vector<int> order(static_cast<std::size_t>(names.size()));
    std::iota(order.begin(), order.end(), 0);
    // Indexes are sorted, not names, so that each file keeps its own name and leg number: for
    // "b.bin" and "a.bin" the order becomes 1, 0, and "a.bin" is attached first but described as
    // leg 2. The names differ from each other, so there are no ties.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return names.at(a).toLatin1() < names.at(b).toLatin1(); });
    for (int i : order) {
        const QString description =
            QStringLiteral("The download of leg %1: %2").arg(i + 1).arg(m_journey.legs[static_cast<std::size_t>(i)].source);
        if (!m_pdf.attach(files[static_cast<std::size_t>(i)]->path(), names.at(i).toLatin1(), description))
            return false;
    }
    return true;
}

void JourneyWriter::newPage() {
    m_page = HPDF_AddPage(m_pdf.doc());
    m_width = HPDF_Page_GetWidth(m_page);
    // The y axis of a PDF page runs upwards: m_y starts 40 points below the top edge and falls as
    // things are drawn. The footer is drawn here at once, so a page has it however the drawing
    // goes on.
    m_y = HPDF_Page_GetHeight(m_page) - kTop;
    QByteArray line = journeyFingerprintLine(m_fingerprint).toLatin1();
    if (!m_input.trailHead.isEmpty())
        line += "    " + trailHeadLine(m_input.trailHead).toLatin1();
    m_pdf.drawFooter(m_page, line);
}

// With m_y at 34 a height of 12 still fits, as it ends on the margin of 22; at 33 it starts a new
// page. It has to be called outside a text object, since the page may change and the end of the
// text would then go to the wrong one. At most one page is started, so a height beyond a whole
// page is not split.
void JourneyWriter::room(double height) {
    if (m_y - height < kBottom)
        newPage();
}

// Draws at the given place only: it neither moves m_y nor looks for room, which is left to the
// caller.
void JourneyWriter::text(double x, double y, const QString& value, double size, double right) {
    HPDF_Page_BeginText(m_page);
    m_pdf.setSize(m_page, size);
    m_pdf.drawFitted(m_page, x, y, m_pdf.encode(value), right);
    HPDF_Page_EndText(m_page);
}

void JourneyWriter::heading(const QString& title) {
    // The title takes 26 points, 20 above its baseline and 6 below. Asking for 40 leaves 14 for
    // what follows, enough for a line of the gaps, overlaps or figures (11 or 13 points), so such
    // a list does not leave its title alone at the bottom of a page.
    room(40);
    m_y -= 20;
    text(kLeft, m_y, title, 12, m_width - kRight);
    m_y -= 6;
}

void JourneyWriter::drawHead() {
    // Takes back the margin that newPage() took off, which gives the page's top edge; the offsets
    // below count from there. This holds only directly after newPage(), before anything has moved
    // m_y.
    const double top = m_y + kTop;
    // The title, centred; a long batch is fitted into the page's width.
    const QByteArray title = m_pdf.encode(QStringLiteral("Journey of batch ") + m_journey.batch);
    HPDF_Page_BeginText(m_page);
    m_pdf.setSize(m_page, 20);
    const double width = m_pdf.textWidth(m_page, title);
    // The width is measured after the size is set, as textWidth() is given only the page and the
    // text. A title wider than the page would start left of it: 700 points on a page of 595 gives
    // -52.5, so it starts at the left margin and is fitted to the right one.
    const double x = std::max(kLeft, (m_width - width) / 2);
    m_pdf.drawFitted(m_page, x, top - 50, title, m_width - kRight);
    HPDF_Page_EndText(m_page);

    text(kLeft, top - 72, QStringLiteral("Product: ") + productsText(m_journey), 10, m_width - kRight);
    text(kLeft, top - 86, QStringLiteral("Report date: ") + reportDateText(m_input.reportDate), 10, m_width - kRight);

    // The verdict in large type, the reasons of a FAIL below it.
    const QByteArray verdict = m_journey.passed ? QByteArray("PASS") : QByteArray("FAIL");
    HPDF_Page_BeginText(m_page);
    if (m_journey.passed)
        HPDF_Page_SetRGBFill(m_page, 0, 0.5f, 0);
    else
        HPDF_Page_SetRGBFill(m_page, 0.8f, 0, 0);
    m_pdf.setSize(m_page, 36);
    m_pdf.drawText(m_page, (m_width - m_pdf.textWidth(m_page, verdict)) / 2, top - 130, verdict);
    // The fill colour stays in force for what is drawn later on the page, so it goes back to black
    // before the reasons are written.
    HPDF_Page_SetRGBFill(m_page, 0, 0, 0);
    HPDF_Page_EndText(m_page);
    m_y = top - 140;
    for (const QString& failure : m_journey.failures) {
        // Room is asked for line by line, so a long list of reasons runs on to further pages. The
        // first reason stands at 151 points below the page's top edge.
        room(12);
        m_y -= 11;
        text(kLeft, m_y, failure, 9, m_width - kRight);
    }
}

void JourneyWriter::drawLegs() {
    // Takes 13 points, 10 down to the baseline and 3 below it, and looks for no room itself. It is
    // called under the title and again on each page the table runs on to.
    const auto headings = [this] {
        m_y -= 10;
        HPDF_Page_BeginText(m_page);
        m_pdf.setSize(m_page, kTableSize);
        for (int c = 0; c < kColumnCount; ++c) {
            const double right = c + 1 < kColumnCount ? kColumns[c + 1] - 2 : m_width - kRight;
            m_pdf.drawFitted(m_page, kColumns[c], m_y, QByteArray(kHeadings[c]), right);
        }
        HPDF_Page_EndText(m_page);
        m_y -= 3;
    };
    heading(QStringLiteral("Legs"));
    headings();
    for (std::size_t i = 0; i < m_journey.legs.size(); ++i) {
        // The test of room() is written out here because a new page needs the headings before the
        // row. The row's 17 points hold both lines: the cells at 8 below m_y and the fingerprint
        // at 14.5.
        if (m_y - kRowPitch < kBottom) {
            newPage();
            headings();
        }
        const QStringList cells = legCells(m_journey, i);
        const double baseline = m_y - 8;
        // The leg's colour in the chart, before its number.
        const std::uint32_t colour = journeyLegColour(static_cast<int>(i));
        // The colour is one 0xRRGGBB number and the library wants parts from 0 to 1: 0x1565C0
        // gives 21/255, 101/255 and 192/255. The square is painted before the text object begins,
        // because PDF allows no path inside one.
        HPDF_Page_SetRGBFill(m_page, static_cast<HPDF_REAL>((colour >> 16) & 0xFF) / 255,
                             static_cast<HPDF_REAL>((colour >> 8) & 0xFF) / 255,
                             static_cast<HPDF_REAL>(colour & 0xFF) / 255);
        HPDF_Page_Rectangle(m_page, static_cast<HPDF_REAL>(kColumns[0]), static_cast<HPDF_REAL>(baseline), 5, 5);
        HPDF_Page_Fill(m_page);
        HPDF_Page_SetRGBFill(m_page, 0, 0, 0);
        HPDF_Page_BeginText(m_page);
        m_pdf.setSize(m_page, kTableSize);
        // Asked of the cell's text and not of the leg's figures, so a leg without trusted
        // temperatures, whose check reads as unknown, is not printed in red.
        const bool failed = cells.last() == QLatin1String("FAIL");
        for (int c = 0; c < kColumnCount; ++c) {
            const double right = c + 1 < kColumnCount ? kColumns[c + 1] - 2 : m_width - kRight;
            if (c == kColumnCount - 1 && failed)
                HPDF_Page_SetRGBFill(m_page, 0.8f, 0, 0);
            // The number moves 7 points to the right to clear the square of 5: it starts at 27 and
            // has to end by 34, 2 points before the next column.
            const double left = c == 0 ? kColumns[0] + 7 : kColumns[c];
            m_pdf.drawFitted(m_page, left, baseline, m_pdf.encode(cells.at(c)), right);
        }
        // Grey for the fingerprint, which also ends the red of a failed check; black is set again
        // before the next row.
        HPDF_Page_SetRGBFill(m_page, 0.3f, 0.3f, 0.3f);
        m_pdf.setSize(m_page, kFingerprintSize);
        m_pdf.drawText(m_page, kColumns[1], baseline - 6.5,
                       "Download SHA-256: " + m_journey.legs[i].sha256.toLatin1());
        HPDF_Page_SetRGBFill(m_page, 0, 0, 0);
        HPDF_Page_EndText(m_page);
        m_y -= kRowPitch;
    }
}

// The chart over the page's width, in the proportions it is drawn in.
void JourneyWriter::drawChart() {
    // Without this a chart of no width would divide by zero below.
    if (m_chart.width <= 0 || m_chart.height <= 0)
        return;
    const double width = m_width - kLeft - kRight;
    // A chart of 800 x 400 on a page 595 points wide is drawn 555 wide and 277.5 high.
    const double height = width * m_chart.height / m_chart.width;
    // Title and chart are reserved together so that no page break comes between them: the title
    // takes 26 points and the space below it 4, which leaves 10 to spare. The smaller request in
    // heading() then finds its room already there.
    room(height + 40);
    heading(QStringLiteral("Journey chart"));
    m_y -= 4;
    m_pdf.drawChart(m_page, m_chart, kLeft, m_y - height, width, height);
    m_y -= height;
}

void JourneyWriter::drawGaps() {
    heading(QStringLiteral("Gaps (time no logger covered)"));
    constexpr double kSize = 8;
    const auto line = [this](const QString& start, const QString& length) {
        room(11);
        m_y -= 11;
        text(kLeft, m_y, start, kSize, 150);
        text(160, m_y, length, kSize, m_width - kRight);
    };
    if (m_journey.gaps.empty()) {
        line(QStringLiteral("none"), QString());
        return;
    }
    // The column titles go through the same function as the rows and are drawn once; a list that
    // runs on to a new page goes on without them.
    line(QStringLiteral("Start"), QStringLiteral("Length"));
    for (const JourneyGap& g : m_journey.gaps)
        line(formatLocalTime(g.start), journeyMinutes(g.seconds));
}

void JourneyWriter::drawOverlaps() {
    heading(QStringLiteral("Overlaps (time two or more loggers covered)"));
    constexpr double kSize = 8;
    constexpr double kAt[] = {kLeft, 160, 230, 330, 420};
    // Each cell ends 6 points before the next column and the last one at the right margin, so a
    // row of one cell, "none", has the whole width. A row may have at most as many cells as kAt
    // has places.
    const auto line = [&](const QStringList& cells) {
        room(11);
        m_y -= 11;
        for (int c = 0; c < cells.size(); ++c)
            text(kAt[c], m_y, cells.at(c), kSize, c + 1 < cells.size() ? kAt[c + 1] - 6 : m_width - kRight);
    };
    if (m_journey.overlaps.empty()) {
        line({QStringLiteral("none")});
        return;
    }
    line({QStringLiteral("Start"), QStringLiteral("Length"), QStringLiteral("Legs"),
          QStringLiteral("Largest difference"), QStringLiteral("At")});
    for (const JourneyOverlap& o : m_journey.overlaps) {
        line({formatLocalTime(o.start), journeyMinutes(o.seconds), overlapLegsText(m_journey, o),
              formatFixed(o.largestDifference, 1) + QStringLiteral(u"\u2103"), formatLocalTime(o.differenceAt)});
    }
}

void JourneyWriter::drawFigures() {
    // The figures stay together on one page.
    const std::vector<std::pair<QString, QString>> lines = figureLines(m_journey);
    // The 26 points are those heading() takes, and each line takes 13: eight lines ask for 130.
    // The two numbers have to follow any change in heading() or in the loop below.
    room(26 + 13 * static_cast<double>(lines.size()));
    heading(QStringLiteral("Journey figures"));
    for (const auto& [label, value] : lines) {
        room(13);
        m_y -= 13;
        text(kLeft, m_y, label + QLatin1Char(':'), 9, 190);
        text(200, m_y, value, 9, m_width - kRight);
    }
}

// newPage() comes first, since drawHead() counts from a fresh page. After each part the document's
// state is asked, so an error stops the drawing there and is reported by the caller through
// errorText().
bool JourneyWriter::draw() {
    newPage();
    drawHead();
    if (ok())
        drawLegs();
    if (ok())
        drawChart();
    if (ok())
        drawGaps();
    if (ok())
        drawOverlaps();
    if (ok())
        drawFigures();
    return ok();
}

// Every character the journey PDF can draw.
std::vector<char16_t> journeyCharacters(const Journey& j, const ChartDrawing& chart, const ReportFont& font) {
    // The same list goes to the font subset and to the PDF document, and the subset has glyphs for
    // its characters only. A text of the journey that a drawing method begins to use therefore has
    // to be added here too; the chart's labels are taken from its drawing steps.
    PdfCharacters characters(font);
    for (const ChartDrawing::Step& step : chart.steps)
        characters.add(step.text);
    characters.add(j.batch);
    for (const JourneyLeg& leg : j.legs) {
        for (const QString* text : {&leg.source, &leg.serial, &leg.deliveryCompany, &leg.receivingCompany,
                                    &leg.productName})
            characters.add(*text);
    }
    for (const QString& failure : j.failures)
        characters.add(failure);
    return characters.sorted();
}

} // namespace

// Hashes the legs' hex digests as text, joined by line feeds with none at the end: two legs make
// 64 + 1 + 64 = 129 bytes. Both the order of the legs and the case of the digits change the
// result.
QString journeyFingerprint(const QStringList& legSha256s) {
    return QString::fromLatin1(
        QCryptographicHash::hash(legSha256s.join(QLatin1Char('\n')).toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString journeyFingerprint(const Journey& journey) {
    QStringList hashes;
    for (const JourneyLeg& leg : journey.legs)
        hashes.append(leg.sha256);
    return journeyFingerprint(hashes);
}

QString journeyFingerprintLine(const QString& hex) {
    return QStringLiteral("Journey SHA-256: ") + hex;
}

QString journeyLegName(const QString& source) {
    // A source with this prefix is kept whole; any other is taken as a path, so "/data/a.bin"
    // gives "a.bin".
    if (source.startsWith(QLatin1String("archive:")))
        return source;
    return QFileInfo(source).fileName();
}

QStringList journeyAttachmentNames(const QStringList& sources) {
    QStringList names;
    QSet<QString> taken;
    for (const QString& source : sources) {
        // The prefix has 8 characters: "archive:17" becomes "17.bin".
        QString name = source.startsWith(QLatin1String("archive:")) ? source.mid(8) + QStringLiteral(".bin")
                                                                    : QFileInfo(source).fileName();
        // From here on the name ends in four characters of extension, which the cut into stem and
        // extension below relies on; "LOG.BIN" stays as it is.
        if (!name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
            name += QStringLiteral(".bin");
        // Leaves printable ASCII only, so toLatin1() in attachDownloads() loses nothing. Different
        // names can become equal by this, which is why the search for a free name comes after it.
        for (QChar& c : name) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                c = QLatin1Char('_');
        }
        const QString stem = name.chopped(4);
        const QString extension = name.right(4);
        // Three sources that all give "a.bin" become "a.bin", "a-2.bin" and "a-3.bin". The names
        // depend on the order of the sources, and the result has one name for each source at the
        // same index.
        for (int n = 2; taken.contains(name); ++n)
            name = stem + QStringLiteral("-%1").arg(n) + extension;
        taken.insert(name);
        names.append(name);
    }
    return names;
}

// Hash and source of each leg in turn, parted by single spaces. Percent encoding takes the spaces
// out of a source, so "/data/leg 1.bin" is written as "/data/leg%201.bin" and
// parseJourneyLegsRecord() can split at spaces; "/" and ":" stay readable.
QString journeyLegsRecord(const Journey& journey) {
    QStringList parts;
    for (const JourneyLeg& leg : journey.legs) {
        parts.append(leg.sha256);
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(leg.source, "/:")));
    }
    return parts.join(QLatin1Char(' '));
}

// Takes the parts two by two, so an odd number is refused before any is read. A false from a
// malformed hash leaves the pairs before it in `legs`, which is therefore to be used only after
// true. A text without parts gives true and no legs.
bool parseJourneyLegsRecord(const QString& text, std::vector<JourneyLegRecord>& legs) {
    legs.clear();
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() % 2 != 0)
        return false;
    for (int i = 0; i < parts.size(); i += 2) {
        if (!isSha256Hex(parts.at(i)))
            return false;
        legs.push_back({parts.at(i), QUrl::fromPercentEncoding(parts.at(i + 1).toLatin1())});
    }
    return true;
}

bool WriteJourneyPdf(const QString& path, const JourneyReportInput& input, QString* errorText) {
    const auto fail = [errorText, &path](const QString& reason) {
        if (errorText != nullptr)
            *errorText = reportErrorText(path, reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    if (input.journey == nullptr)
        return fail(QStringLiteral("no journey"));
    const Journey& journey = *input.journey;
    if (journey.legs.size() > static_cast<std::size_t>(kMaxJourneyReportLegs)) {
        return fail(QStringLiteral("the journey has %1 legs, and a journey PDF holds at most %2")
                        .arg(journey.legs.size())
                        .arg(kMaxJourneyReportLegs));
    }
    if (journey.maxGapSeconds < 0 || journey.maxGapSeconds % 60 != 0)
        return fail(QStringLiteral("the longest gap allowed (%1 s) is not a whole number of minutes")
                        .arg(journey.maxGapSeconds));
    for (const JourneyLeg& leg : journey.legs) {
        if (leg.download.size() != kImageSize)
            return fail(QStringLiteral("the download of leg %1 is %2 bytes, not %3")
                            .arg(leg.source)
                            .arg(leg.download.size())
                            .arg(kImageSize));
    }
    // The document information holds no longer text.
    constexpr qsizetype kMaxInformationText = 65535;
    // The length is that of the encoded record: a leg costs its 64 digits, a space and its encoded
    // source, in which a Chinese character of three UTF-8 bytes counts as nine. Checking here
    // gives the reason in words before anything is drawn.
    if (const qsizetype length = journeyLegsRecord(journey).size(); length > kMaxInformationText) {
        return fail(QStringLiteral("the legs' names are too long to be recorded in the document (%1 characters, "
                                   "at most %2)")
                        .arg(length)
                        .arg(kMaxInformationText));
    }
    QString fontError;
    const ReportFont font = ReportFont::find(&fontError);
    if (!font.isValid())
        return fail(fontError);
    // Drawn before the characters are collected, because the chart's labels are among them.
    const ChartDrawing chart = drawJourneyChart(journey, kReportChartWidth, kReportChartHeight);
    // Declared outside the writer's block, as the downloads below are, because the writer is
    // handed only paths and the files go with their objects.
    FontSubsetFile fontFile;
    const std::vector<char16_t> characters = journeyCharacters(journey, chart, font);
    if (!fontFile.write(font, characters, &fontError))
        return fail(fontError);
    // The report carries its evidence: every leg's 16384 bytes. The library reads them from files, and
    // only when it writes the document.
    std::vector<std::unique_ptr<InMemoryFile>> downloads;
    for (const JourneyLeg& leg : journey.legs) {
        // Held by pointer because an InMemoryFile can be neither copied nor moved, which a growing
        // vector would need.
        downloads.push_back(std::make_unique<InMemoryFile>());
        QString reason;
        if (!downloads.back()->write("olvix-journey-download", leg.download, &reason))
            return fail(QStringLiteral("the download of leg %1 cannot be prepared in memory: %2").arg(leg.source, reason));
    }
    QByteArray content;
    {
        // The writer ends with this block, before the target file is written; only the finished
        // bytes in `content` go on.
        JourneyWriter writer(input, chart, font, fontFile.path(), characters);
        if (!writer.create()) {
            // create() can fail without an error recorded in the document; there is then no text
            // to fetch, and the failure is reported as a lack of memory.
            return fail(writer.ok() ? QStringLiteral("cannot create the PDF document: ") + pdfSystemReason(ENOMEM)
                                    : writer.errorText());
        }
        if (!writer.setDocumentInformation())
            return fail(writer.ok() ? QStringLiteral("the document information cannot be written") : writer.errorText());
        // The order matters: the downloads are attached and the pages drawn before save() writes
        // the document, and the first step that fails keeps the later ones from running.
        if (!writer.attachDownloads(downloads) || !writer.draw() || !writer.save(content))
            return fail(writer.errorText());
    }
    // The first step that writes to `path`; after a failure further up, whatever stood there is
    // unchanged.
    return saveReportFile(path, content, errorText);
}
