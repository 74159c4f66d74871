/*
 * Shows temperature readings one page at a time and filters them by time or temperature.
 * m_allSamples holds the whole log, m_rowList the rows that the last query let through, and
 * FillTablePage copies the slice that begins at m_pageStart into the list widget. The button
 * handlers share one pattern: set the position with showPage, rebuild the rows, then write the
 * fields back, which also replaces whatever was typed. The page start stays a multiple of
 * kRowsPerPage.
 */
#include "gui/pages/table/CDlgTable.h"
#include "gui/widgets/PageFont.h"

#include "analysis/LogSummary.h"
#include "gui/pages/table/CLineColorList.h"
#include "gui/widgets/FieldExchange.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "platform/NumberFormat.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kPageWidth = 860;
constexpr int kPageHeight = 700;
const QColor kPageColor(233, 238, 243);
const QColor kCardColor(255, 255, 255);
const QColor kCardEdge(214, 222, 231);
const QString kPickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

template <typename T> T* place(T* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// Only 1 and -1 count as outside the limits; any other alarm state is drawn as a normal reading.
bool isOutOfLimits(const TemperatureSample& sample) {
    return sample.alarmState == 1 || sample.alarmState == -1;
}

} // namespace

CDlgTable::CDlgTable(QWidget* parent, const QDateTime& createdAt) : QWidget(parent) {
    setObjectName(QStringLiteral("CDlgTable"));
    setFont(pageFont());
    resize(kPageWidth, kPageHeight);

    m_list = place(new CLineColorList(this), "rowList", QRect(20, 20, 500, 624));
    m_list->setColumnCount(3);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("Number"), QStringLiteral("Record time"), QStringLiteral(u"Temperature\u2103")});
    m_list->setColumnWidth(0, 100);
    m_list->setColumnWidth(1, 250);
    m_list->setColumnWidth(2, 100);
    m_list->horizontalHeader()->setFixedHeight(24);
    m_list->verticalHeader()->setMinimumSectionSize(16);
    // A full page of 35 rows takes 595 pixels; with the 24-pixel header that is 619 of the list's
    // 624, which leaves 5 for its frame.
    m_list->verticalHeader()->setDefaultSectionSize(17);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab and Shift+Tab leave the readings for the page's other controls; the arrow keys move in them.
    m_list->setTabKeyNavigation(false);
    m_list->setAccessibleName(QStringLiteral("Readings"));

    const auto button = [this](const char* name, const QString& text, const QRect& geometry,
                               void (CDlgTable::*handler)()) {
        auto* b = place(new QPushButton(text, this), name, geometry);
        // Without auto-default, Enter in a field cannot click one of these buttons if the page is
        // placed in a dialog.
        b->setAutoDefault(false);
        QFont font = b->font();
        font.setPixelSize(11); // "< previous Page" fits its 90 pixels
        b->setFont(font);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    button("homePage", QStringLiteral("<< Home Page"), QRect(80, 650, 90, 30), &CDlgTable::homePage);
    button("previousPage", QStringLiteral("< previous Page"), QRect(180, 650, 90, 30), &CDlgTable::previousPage);
    button("nextPage", QStringLiteral("Next Page >"), QRect(280, 650, 90, 30), &CDlgTable::nextPage);
    button("lastPage", QStringLiteral("Last Page >>"), QRect(380, 650, 90, 30), &CDlgTable::lastPage);
    m_pageEdit = place(new QLineEdit(this), "pageNumber", QRect(480, 652, 30, 26));
    m_pageEdit->setAlignment(Qt::AlignCenter);
    m_pageEdit->setAccessibleName(QStringLiteral("Page"));
    button("go", QStringLiteral("Go"), QRect(510, 650, 30, 30), &CDlgTable::goToPage);

    // The two query kinds are chosen by radio buttons without captions: each is named by its box.
    // The labels name the fields under them.
    const auto labelFor = [this](const char* name, const QString& text, const QRect& geometry, QWidget* field) {
        place(new QLabel(text, this), name, geometry)->setBuddy(field);
    };
    // The boxes are siblings of the controls that appear inside them, not their parents. They are
    // made first because later siblings lie on top, and all positions count from the page's
    // corner.
    auto* timeGroup =
        place(new QGroupBox(QStringLiteral("Query Time"), this), "queryTimeGroup", QRect(550, 70, 250, 115));
    m_timeRadio = place(new QRadioButton(this), "timeQuery", QRect(560, 108, 24, 24));
    m_timeRadio->setAccessibleName(timeGroup->title());
    m_startPicker = place(new QDateTimeEdit(this), "startTime", QRect(590, 108, 150, 24));
    labelFor("startTimeLabel", QStringLiteral(u"Query Start Time\uFF1A"), QRect(590, 90, 150, 16), m_startPicker);
    m_endPicker = place(new QDateTimeEdit(this), "endTime", QRect(590, 153, 150, 24));
    labelFor("endTimeLabel", QStringLiteral(u"Query End time\uFF1A"), QRect(590, 135, 150, 16), m_endPicker);

    auto* temperatureGroup =
        place(new QGroupBox(QStringLiteral("Temperature Query"), this), "temperatureGroup", QRect(550, 190, 250, 115));
    m_temperatureRadio = place(new QRadioButton(this), "temperatureQuery", QRect(560, 228, 24, 24));
    m_temperatureRadio->setAccessibleName(temperatureGroup->title());
    m_maximumEdit = place(new QLineEdit(this), "maximumTemperature", QRect(590, 228, 150, 24));
    labelFor("maximumLabel", QStringLiteral(u"Temperature Max(\u2103)\uFF1A"), QRect(590, 210, 150, 16), m_maximumEdit);
    m_minimumEdit = place(new QLineEdit(this), "minimumTemperature", QRect(590, 273, 150, 24));
    labelFor("minimumLabel", QStringLiteral(u"Temperature Min(\u2103)\uFF1A"), QRect(590, 255, 150, 16), m_minimumEdit);

    button("query", QStringLiteral("Query"), QRect(590, 310, 70, 38), &CDlgTable::runQuery);
    button("cancel", QStringLiteral("Cancel"), QRect(690, 310, 70, 38), &CDlgTable::cancelQuery);

    // The times of a log are 32-bit seconds since 1970: the pickers stay inside that range.
    for (QDateTimeEdit* picker : {m_startPicker, m_endPicker}) {
        picker->setDisplayFormat(kPickerFormat);
        picker->setCalendarPopup(true);
        // Inside 0 to 0xFFFFFFFF the cast to 32 bits in runQuery loses nothing.
        picker->setMinimumDateTime(QDateTime::fromSecsSinceEpoch(0));
        picker->setMaximumDateTime(QDateTime::fromSecsSinceEpoch(0xFFFFFFFFLL));
        picker->setDateTime(createdAt);
    }

    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_timeRadio, 1);
    kinds->addButton(m_temperatureRadio, 2);
    // idClicked reports user clicks, not setChecked, so the starting kind is set by hand below to
    // match the checked button. The ids 1 and 2 are the values of m_queryKind.
    connect(kinds, &QButtonGroup::idClicked, this, [this](int id) { m_queryKind = id; });
    m_queryKind = 1;
    m_timeRadio->setChecked(true);

    writeFields();
}

CDlgTable::~CDlgTable() = default;

QStringList CDlgTable::columnHeadings() const {
    QStringList headings;
    // Reads the heading items back, so each column needs the heading that the constructor gives
    // it: a column without one would yield a null item.
    for (int c = 0; c < m_list->columnCount(); ++c)
        headings << m_list->horizontalHeaderItem(c)->text();
    return headings;
}

void CDlgTable::SetLog(const std::vector<TemperatureSample>& samples, const LoggerParameters& parameters) {
    m_allSamples = samples;
    m_parameters = parameters;
    // A new log drops an earlier query: all its readings are in the list again. The visible rows
    // change only with the next FillTablePage.
    m_rowList = samples;
    // A shorter log than the page shown would leave the table empty: show its last page instead.
    if (m_pageStart > lastPageStart())
        showPage(lastPageStart());
    writeFields();
}

void CDlgTable::FillTablePage() {
    m_list->setUpdatesEnabled(false);
    m_list->setRowCount(0);
    const int count = static_cast<int>(m_rowList.size());
    // The second bound cuts the last page short: with 100 readings and a start of 70, positions 70
    // to 99 fill 30 lines. An empty list gives none.
    for (int p = m_pageStart; p < m_pageStart + kRowsPerPage && p < count; ++p) {
        const int r = p - m_pageStart;
        const TemperatureSample& sample = m_rowList[static_cast<std::size_t>(p)];
        m_list->insertRow(r);
        // The number counts the rows of the current list from 1, so it starts afresh after a
        // query, while the time still follows from the sample's own index.
        m_list->setItem(r, 0, new QTableWidgetItem(QString::number(p + 1)));
        m_list->setItem(r, 1, new QTableWidgetItem(formatLocalTime(sampleTime(m_parameters, sample.index))));
        m_list->setItem(r, 2, new QTableWidgetItem(formatFixed(sample.temperature, 1)));
        // Colours are stored by line on the page, not by reading, so black on white must be set
        // too; otherwise a red line of the page before would stay red.
        m_list->SetRowColors(static_cast<std::uint32_t>(r), isOutOfLimits(sample) ? Qt::red : Qt::black, Qt::white);
    }
    m_list->setCurrentIndex(QModelIndex());
    m_list->setUpdatesEnabled(true);
    m_list->viewport()->update();
}

int CDlgTable::lastPageStart() const {
    const int count = static_cast<int>(m_rowList.size());
    // Rounds down to a page start: 100 rows give 35 * (99 / 35) = 70. Exactly 70 rows give 35,
    // since the minus one keeps a full last page from being followed by an empty one. An empty
    // list counts as one page that starts at 0.
    return count > 0 ? kRowsPerPage * ((count - 1) / kRowsPerPage) : 0;
}

// The one place that sets the start, with the number derived from it: a start of 70 is page 3.
// Callers pass multiples of kRowsPerPage and rebuild the rows themselves.
void CDlgTable::showPage(int pageStart) {
    m_pageStart = pageStart;
    m_pageNumber = m_pageStart / kRowsPerPage + 1;
}

void CDlgTable::homePage() {
    showPage(0);
    FillTablePage();
    writeFields();
}

void CDlgTable::previousPage() {
    if (m_pageStart >= kRowsPerPage)
        showPage(m_pageStart - kRowsPerPage);
    else
        showPage(m_pageStart);
    FillTablePage();
    writeFields();
}

void CDlgTable::nextPage() {
    // Moves on only if the next page has at least one row: with 70 rows a start of 35 stays, as 35
    // + 35 is not below 70.
    if (m_pageStart + kRowsPerPage < static_cast<int>(m_rowList.size()))
        showPage(m_pageStart + kRowsPerPage);
    else
        showPage(m_pageStart);
    FillTablePage();
    writeFields();
}

void CDlgTable::lastPage() {
    showPage(lastPageStart());
    FillTablePage();
    writeFields();
}

void CDlgTable::goToPage() {
    readFields();
    const int lastNumber = lastPageStart() / kRowsPerPage + 1;
    // A typed 0 or negative number leads to the first page, and with 100 rows a typed 9 leads to
    // page 3, start 70. lastNumber is at least 1 even for an empty list, so the bounds of clamp
    // stay in order.
    const int number = std::clamp(m_pageNumber, 1, lastNumber);
    showPage(kRowsPerPage * (number - 1));
    FillTablePage();
    writeFields();
}

void CDlgTable::runQuery() {
    readFields();
    std::vector<TemperatureSample> rows;
    // Both kinds search the whole log, not the rows of an earlier query, so repeated queries do
    // not narrow each other.
    if (m_queryKind == 1) {
        const auto t0 = static_cast<std::uint32_t>(m_startPicker->dateTime().toSecsSinceEpoch());
        const auto t1 = static_cast<std::uint32_t>(m_endPicker->dateTime().toSecsSinceEpoch());
        for (const TemperatureSample& sample : m_allSamples) {
            const auto t = static_cast<std::uint32_t>(sampleTime(m_parameters, sample.index));
            // Both ends are included; a start later than the end matches nothing and leaves an
            // empty first page.
            if (t0 <= t && t <= t1)
                rows.push_back(sample);
        }
    } else {
        // In tenths of a degree, as the rows show the readings: a bound typed as a shown value finds it.
        const std::int64_t minimum = temperatureTenths(m_minimumTemperature);
        const std::int64_t maximum = temperatureTenths(m_maximumTemperature);
        for (const TemperatureSample& sample : m_allSamples) {
            const std::int64_t tenths = temperatureTenths(sample.temperature);
            if (minimum <= tenths && tenths <= maximum)
                rows.push_back(sample);
        }
    }
    m_rowList = std::move(rows);
    // Back to the first page, as the old start may lie beyond the end of a shorter list. This also
    // overwrites the page number that readFields took from its field.
    showPage(0);
    FillTablePage();
    writeFields();
}

void CDlgTable::cancelQuery() {
    // Only the rows are restored; the query kind, the two times and the limits last read stay for
    // the next query.
    m_rowList = m_allSamples;
    showPage(0);
    FillTablePage();
    writeFields();
}

void CDlgTable::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kPageColor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kCardEdge);
    painter.setBrush(kCardColor);
    // The half-pixel offset centres the one-pixel antialiased edge on whole pixels, which keeps it
    // sharp: at 860 wide it runs from 5.5 to 854.5.
    painter.drawRoundedRect(QRectF(5.5, 5.5, width() - 11, height() - 11), 8, 8);
}

bool CDlgTable::readFields() {
    if (!parseIntegerField(m_pageEdit->text(), m_pageNumber)) {
        ProgramMessageBox::warning(window(), QLatin1String(kEnterAnInteger));
        m_pageEdit->setFocus();
        return false;
    }
    for (QLineEdit* edit : {m_maximumEdit, m_minimumEdit}) {
        double& target = edit == m_maximumEdit ? m_maximumTemperature : m_minimumTemperature;
        if (!parseNumberField(edit->text(), target)) {
            ProgramMessageBox::warning(window(), QLatin1String(kEnterANumber));
            edit->setFocus();
            return false;
        }
    }
    return true;
}

void CDlgTable::writeFields() {
    // Typed text that was not read, or did not parse, is replaced here by the value in force.
    m_pageEdit->setText(QString::number(m_pageNumber));
    m_maximumEdit->setText(formatNumberField(m_maximumTemperature));
    m_minimumEdit->setText(formatNumberField(m_minimumTemperature));
}
