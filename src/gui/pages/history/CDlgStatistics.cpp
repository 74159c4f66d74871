/*
 * Shows the downloads of the Data folder, or those of an archive, page by page, with querying,
 * sorting and loading of a ticked row. The scan thread shares two lists with the page under
 * m_lock: the scan list is the full stock, the display list is what queries, sorting and paging
 * work on. UM_LOG_INDEX_READY tells the page that the lists can be shown. Archive reads run as
 * background jobs; their answers come back on the page's thread and fill a separate list, one
 * block of rows at a time. Loading hands a path to the load callback, then posts an event that
 * brings up the chart page.
 */
#include "gui/pages/history/CDlgStatistics.h"

#include "archive/ArchiveHistoryQuery.h"
#include "analysis/JourneyLegs.h"
#include "config/ReferenceTableFile.h"
#include "gui/pages/history/BackgroundJobs.h"
#include "gui/pages/history/JourneyDialog.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/FieldExchange.h"
#include "gui/widgets/PageFont.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "logdata/BinFile.h"
#include "logdata/CParseLogThread.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTime>

#include <cstring>

namespace {

// The position in this array is the column number used everywhere else: in the widths, in the
// texts of fillRowsLocked and in the sort. A column that moves has to move in all of them.
const char* const kColumnTitles[History::kColumnCount] = {
    "Number",           "Device S/N",       "Start Time",        "Stop Time",
    "Delivery Company", "Date Of Delivery", "Receiving Company", "Transport Number",
};
// In pixels; they add up to 810, which leaves 10 of the list's 820 for its frame.
constexpr int kColumnWidths[History::kColumnCount] = {50, 100, 120, 120, 100, 120, 100, 100};

const QString kPickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Texts that stand directly on the background are white and let it show through.
void paintWhiteOnBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(false);
}

// A row of the archive as the history list shows it.
LogIndexEntry entryOfArchiveRow(const ArchiveRecord& record) {
    // The batch numbers are not filled in here, so an archive entry cannot answer for a batch;
    // onJourney turns the archive list away before it would need them.
    LogIndexEntry entry;
    const qint64 start = record.startTime.toSecsSinceEpoch();
    // The name does double duty: it is the key under which the row's checksum is kept, and the
    // name the download gets in the Data folder when it is loaded.
    entry.fileName = binFileName(record.serial, start);
    // An entry holds unsigned 32-bit seconds since 1970, which last until 2106.
    entry.startTime = static_cast<std::uint32_t>(start);
    entry.stopTime = static_cast<std::uint32_t>(record.stopTime.toSecsSinceEpoch());
    entry.deliveryCompany = record.deliveryCompany;
    entry.receivingCompany = record.receivingCompany;
    entry.transportNumber = record.transportNumber;
    // The archive keeps a plain date, the entry a moment: local midnight of that day. In a zone
    // one hour ahead of UTC, 10 May becomes 9 May 23:00 UTC and reads as 10 May again in local
    // time. A row without a date leaves the field as it was made.
    if (record.deliveryDate)
        entry.deliveryDate =
            static_cast<std::uint32_t>(QDateTime(*record.deliveryDate, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
    return entry;
}

} // namespace

// The order matters: the controls exist before anything enables or clears them, and the thread
// runs before RescanHistory posts its first request to it. No list is read here; the rows come
// with onIndexReady.
CDlgStatistics::CDlgStatistics(QObject* mainWindow, LoadLogFile loadLogFile, QWidget* parent)
    : QWidget(parent), m_mainWindow(mainWindow), m_loadLogFile(std::move(loadLogFile)) {
    setObjectName(QStringLiteral("CDlgStatistics"));
    setGeometry(0, 0, 860, 700);
    // The controls are placed in pixels for a small, narrow dialog font: 25 rows fit the list without
    // scrolling and a whole time fits its 120-pixel column.
    QFont small = font();
    small.setFamilies(
        {QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), small.family()});
    // Pixels, not points: a size in points would grow with the screen's resolution while the
    // positions of the controls stay put.
    small.setPixelSize(11);
    setFont(small);
    createControls();

    // The thread is given the page's own lock and lists, not lists of its own. From here on the
    // scan list and the display list are touched only with m_lock held.
    m_thread = std::make_unique<CParseLogThread>(m_lock, m_scanList, m_displayList, this);
    m_thread->start();
    // The controls wait for the first scan.
    setPageControlsEnabled(false);
    RescanHistory();
}

// The answers of the archive and journey jobs hold a bare pointer to this page. They can no longer
// arrive once the BackgroundJobs members are destroyed along with it.
CDlgStatistics::~CDlgStatistics() {
    // The thread works on this page's lists and lock: it ends before they go.
    m_thread->stopAndWait();
    m_thread.reset();
}

// Builds every control at a fixed place. Signals of controls that report changes made by code as
// well are connected only where a call during building does no harm.
void CDlgStatistics::createControls() {
    m_list = new QTableWidget(0, History::kColumnCount, this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setGeometry(20, 40, 820, 460);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab leave the list; the arrow keys move in it and Return opens the current row.
    m_list->setTabKeyNavigation(false);
    m_list->setAccessibleName(QStringLiteral("History"));
    m_list->setToolTip(QStringLiteral("Return opens the selected download (as Load does)"));
    m_list->installEventFilter(this);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    // A whole time in its 120 pixels, "Receiving Company" over its 100, a number of five digits beside its
    // check box in 50.
    m_list->setFont(narrowPageFont(11));
    m_list->horizontalHeader()->setFont(narrowPageFont(11));
    m_numberFont = narrowPageFont(10);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setMinimumSectionSize(17);
    // 25 rows of 17 pixels take 425 of the list's 460, which leaves 35 for the header and the
    // frame. The smallest height is lowered first so that a style with taller rows does not get in
    // the way.
    m_list->verticalHeader()->setDefaultSectionSize(17);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QStringList titles;
    for (int c = 0; c < History::kColumnCount; ++c) {
        titles << QString::fromLatin1(kColumnTitles[c]);
        m_list->setColumnWidth(c, kColumnWidths[c]);
    }
    m_list->setHorizontalHeaderLabels(titles);
    // Two filters are needed: key presses reach the table itself, mouse events reach its viewport.
    // eventFilter tells them apart by the watched object.
    m_list->viewport()->installEventFilter(this);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &CDlgStatistics::onHeaderClicked);
    // This signal also comes when code changes an item, so whatever fills or unticks rows sets
    // m_fillingRows for that time.
    connect(m_list, &QTableWidget::itemChanged, this, &CDlgStatistics::onItemChanged);

    // Makes one push button of the page. The handlers take no argument; Qt drops the checked state
    // that clicked carries.
    auto button = [this](const char* text, const char* name, int x, int y, int w, int h,
                         void (CDlgStatistics::*handler)()) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, w, h);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    m_loadButton = button("Load", "loadButton", 30, 508, 70, 26, &CDlgStatistics::onLoad);
    // Made and kept hidden: the page offers no way to delete a download.
    m_deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setGeometry(110, 508, 40, 26);
    m_deleteButton->hide();
    m_homeButton = button("<< Home page", "homePageButton", 160, 508, 70, 26, &CDlgStatistics::onHomePage);
    m_previousButton =
        button("< Previous page", "previousPageButton", 240, 508, 70, 26, &CDlgStatistics::onPreviousPage);
    m_nextButton = button("Next page >", "nextPageButton", 320, 508, 70, 26, &CDlgStatistics::onNextPage);
    m_lastButton = button("Last page >>", "lastPageButton", 400, 508, 70, 26, &CDlgStatistics::onLastPage);
    // "< Previous page" has to fit into 70 pixels.
    for (QPushButton* b : {m_homeButton, m_previousButton, m_nextButton, m_lastButton})
        b->setFont(narrowPageFont(11));

    // A number typed here counts only once onGo or onQuery reads the fields. The page buttons go
    // by m_currentPage and write over it.
    m_currentPageEdit = new QLineEdit(this);
    m_currentPageEdit->setObjectName(QStringLiteral("currentPageEdit"));
    m_currentPageEdit->setGeometry(500, 510, 40, 22);
    m_currentPageEdit->setAlignment(Qt::AlignCenter);
    m_currentPageEdit->setAccessibleName(QStringLiteral("Page"));
    auto* slash = new QLabel(QStringLiteral("/"), this);
    slash->setGeometry(543, 514, 10, 22);
    slash->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    paintWhiteOnBackground(slash);
    m_pageCountEdit = new QLineEdit(this);
    m_pageCountEdit->setObjectName(QStringLiteral("pageCountEdit"));
    m_pageCountEdit->setGeometry(550, 510, 40, 22);
    m_pageCountEdit->setAlignment(Qt::AlignCenter);
    m_pageCountEdit->setAccessibleName(QStringLiteral("Pages"));
    // The count is only shown: any typing in it is undone at once.
    connect(m_pageCountEdit, &QLineEdit::textEdited, this, [this] { writeFields(); });
    m_goButton = button("Go", "goButton", 600, 510, 30, 22, &CDlgStatistics::onGo);
    m_journeyButton = button("Journey", "journeyButton", 660, 508, 90, 26, &CDlgStatistics::onJourney);
    m_journeyButton->setToolTip(
        QStringLiteral("The journey of the batch asked for with Product Batch Number, or of the ticked download's batch"));

    auto* group = new QGroupBox(QStringLiteral("Query"), this);
    group->setGeometry(20, 540, 680, 120);
    paintWhiteOnBackground(group);
    // The radio buttons and fields inside the frame are children of the page, not of the box, so
    // the box has to lie beneath them to leave them visible and clickable.
    group->lower();

    // The id of each button is its query kind, so button(kind) and idClicked need no table between
    // them. The group also keeps the choice exclusive.
    m_queryKinds = new QButtonGroup(this);
    auto radio = [this](const char* text, const char* name, int kind, int x, int y, int w, int h) {
        auto* r = new QRadioButton(QString::fromLatin1(text), this);
        r->setObjectName(QString::fromLatin1(name));
        r->setGeometry(x, y, w, h);
        r->setFont(narrowPageFont(12)); // "Date Of Delivery" beside its circle in 100 pixels
        paintWhiteOnBackground(r);
        m_queryKinds->addButton(r, kind);
    };
    radio("Start Time", "startTimeRadio", History::QueryStartTime, 35, 565, 100, 22);
    radio("Stop Time", "stopTimeRadio", History::QueryStopTime, 35, 595, 100, 22);
    radio("Date Of Delivery", "deliveryDateRadio", History::QueryDeliveryDate, 35, 625, 100, 22);
    radio("Device S/N", "deviceSerialRadio", History::QueryDeviceSerial, 330, 555, 120, 22);
    radio("Delivery Company", "deliveryCompanyRadio", History::QueryDeliveryCompany, 330, 580, 120, 22);
    radio("Receiving Company", "receivingCompanyRadio", History::QueryReceivingCompany, 330, 605, 120, 22);
    radio("Transport Number", "transportNumberRadio", History::QueryTransportNumber, 330, 630, 120, 22);
    radio("Product Batch Number", "batchNumberRadio", History::QueryBatchNumber, 450, 562, 148, 22);
    m_queryKinds->button(History::QueryStartTime)->setChecked(true);
    // idClicked reports the user's clicks, not setChecked. Code that checks a radio button itself
    // therefore has to set m_queryKind as well, as onCancel and onSourceChosen do.
    connect(m_queryKinds, &QButtonGroup::idClicked, this, &CDlgStatistics::onQueryKindClicked);

    auto label = [this](const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, h);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        paintWhiteOnBackground(l);
        return l;
    };
    auto picker = [this](const char* name, int x, int y) {
        auto* p = new QDateTimeEdit(this);
        p->setObjectName(QString::fromLatin1(name));
        p->setGeometry(x, y, 160, 25);
        p->setDisplayFormat(kPickerFormat);
        p->setCalendarPopup(true);
        p->setTimeSpec(Qt::LocalTime);
        // The times of the logger are unsigned 32-bit seconds since 1970.
        p->setDateTimeRange(QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime),
                            QDateTime::fromSecsSinceEpoch(0xFFFFFFFFll, Qt::LocalTime));
        return p;
    };
    QLabel* startLabel = label(QStringLiteral("Start Query Time\uFF1A"), 135, 554, 100, 16);
    m_startPicker = picker("startPicker", 140, 570);
    startLabel->setBuddy(m_startPicker);
    QLabel* endLabel = label(QStringLiteral("End Query Time\uFF1A"), 135, 600, 100, 16);
    m_endPicker = picker("endPicker", 140, 616);
    endLabel->setBuddy(m_endPicker);

    m_queryEdit = new QLineEdit(this);
    m_queryEdit->setObjectName(QStringLiteral("queryEdit"));
    // Named after its box; what it is compared with is the column chosen above it.
    m_queryEdit->setAccessibleName(group->title());
    m_queryEdit->setAccessibleDescription(QStringLiteral("The text looked for in the column chosen beside it"));
    m_queryEdit->setGeometry(450, 590, 150, 25);
    m_queryButton = button("Query", "queryButton", 600, 560, 80, 40, &CDlgStatistics::onQuery);
    m_cancelButton = button("Cancel", "cancelButton", 600, 605, 80, 40, &CDlgStatistics::onCancel);

    // Beside the query box, only with an archive set: which list the page shows.
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("sourceChoice"));
    m_source->addItems({QStringLiteral("Data folder"), QStringLiteral("Archive")});
    m_source->setGeometry(715, 560, 120, 25);
    m_source->setAccessibleName(QStringLiteral("List"));
    m_source->hide();
    // Connected after the items are added: the first item makes index 0 current and would call
    // onSourceChosen while the Newer and Older buttons do not exist yet.
    connect(m_source, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDlgStatistics::onSourceChosen);
    // Older and newer blocks of the archive's rows, under the choice; keyboard users reach them with Tab.
    m_newerButton = button("< Newer", "archiveNewerButton", 715, 590, 58, 25, &CDlgStatistics::onNewer);
    m_newerButton->setAccessibleName(QStringLiteral("Newer archived downloads"));
    m_olderButton = button("Older >", "archiveOlderButton", 777, 590, 58, 25, &CDlgStatistics::onOlder);
    m_olderButton->setAccessibleName(QStringLiteral("Older archived downloads"));
    for (QPushButton* b : {m_newerButton, m_olderButton}) {
        b->setFont(narrowPageFont(11));
        b->hide();
    }
    m_archiveStatus = new QLabel(this);
    m_archiveStatus->setObjectName(QStringLiteral("archiveStatus"));
    m_archiveStatus->setGeometry(20, 664, 820, 18);
    m_archiveStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user copy an error text or a file name out of the line.
    m_archiveStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintWhiteOnBackground(m_archiveStatus);
}

// Sets or takes away the archive. A changed connection does not read the shown block again; it is
// used from the next request on, since each job takes its own copy of the string.
void CDlgStatistics::setArchive(const QString& connection) {
    m_archiveConnection = connection;
    if (connection.isEmpty()) {
        // When the archive was shown, this change of index runs onSourceChosen, which brings back
        // the Data folder's rows. When index 0 is current already, nothing is signalled and the
        // list stays as it is.
        m_source->setCurrentIndex(0);
        m_source->hide();
        m_newerButton->hide();
        m_olderButton->hide();
        // Drops the answers still on their way. If a job is running, this can hold up the window
        // for as long as kCloseWaitMs, one second.
        m_archiveJobs.reset();
        return;
    }
    if (!m_archiveJobs)
        m_archiveJobs = std::make_unique<BackgroundJobs>();
    m_source->show();
}

QString CDlgStatistics::archiveStatus() const {
    return m_archiveStatus->text();
}

// The label is a single line, so a long message is cut off at its edge; the tooltip holds the
// whole of it. Journey messages use the same line.
void CDlgStatistics::setArchiveStatus(const QString& text) {
    m_archiveStatus->setText(text);
    m_archiveStatus->setToolTip(text);
}

// Settles the three kinds that may be ruled out for the archive. The Query button's state stands
// for the whole page being enabled, so it has to be set before this is called.
void CDlgStatistics::enableQueryKinds() {
    for (int kind : {int(History::QueryStopTime), int(History::QueryDeliveryDate), int(History::QueryBatchNumber)})
        m_queryKinds->button(kind)->setEnabled(m_queryButton->isEnabled() &&
                                               (!m_archiveChosen || History::archiveQueryKind(kind)));
}

void CDlgStatistics::onSourceChosen(int index) {
    // Index 1 is "Archive", the second item of the choice. Without a connection the page stays
    // with the Data folder.
    m_archiveChosen = index == 1 && !m_archiveConnection.isEmpty();
    ++m_archiveRequest; // an answer on its way is for the other list
    // The outdated answer returns before it reaches its own reset of this flag, so it is cleared
    // here.
    m_archiveReading = false;
    m_archivePage.clear();
    m_archiveKeys.clear();
    setArchiveStatus(QString());
    // A kind the archive cannot be asked for falls back to Start Time, both in the radio buttons
    // and in m_queryKind. Going back to the Data folder does not restore the earlier kind.
    if (m_archiveChosen && !History::archiveQueryKind(m_queryKind)) {
        m_queryKinds->button(History::QueryStartTime)->setChecked(true);
        m_queryKind = History::QueryStartTime;
    }
    enableQueryKinds();
    m_newerButton->setVisible(m_archiveChosen);
    m_olderButton->setVisible(m_archiveChosen);
    m_newerButton->setEnabled(false);
    m_olderButton->setEnabled(false);
    m_currentPage = 1;
    if (m_archiveChosen) {
        // With no pages counted, Next page does nothing until the answer arrives (1 >= 0).
        m_pageCount = 0;
        m_list->setRowCount(0);
        writeFields();
        // Everything of the default range.
        startArchiveQuery(History::archiveDefaultListing(QDateTime::currentDateTime()));
        return;
    }
    {
        // The display list is shown as it stands, with the query and order last applied to it;
        // nothing is scanned again.
        QMutexLocker locker(&m_lock);
        m_pageCount = History::pageCountFor(static_cast<int>(m_displayList.size()));
        fillRowsLocked();
    }
    writeFields();
}

// Begins a listing at its newest block. m_archiveBlocks holds the starting cursor of each block
// opened so far, and a default cursor stands for the start of the listing.
void CDlgStatistics::startArchiveQuery(const ArchiveQuery& query) {
    m_archiveQuery = query;
    m_archiveBlocks = {ArchiveCursor()};
    m_archiveBlock = 0;
    requestArchiveBlock();
}

void CDlgStatistics::onOlder() {
    // The button stays enabled while a block is being read, so a second press has to be caught
    // here; it would otherwise step on from a block that has not arrived.
    if (!m_archiveChosen || !m_archiveMore || m_archiveReading)
        return;
    // Cuts off cursors left from an earlier walk, then adds the end of the block at hand. After
    // going to block 2 and back to block 0 the list holds three cursors; it is cut to one, and the
    // new start of block 1 is appended.
    m_archiveBlocks = m_archiveBlocks.mid(0, m_archiveBlock + 1);
    m_archiveBlocks.append(m_archiveBlockEnd);
    ++m_archiveBlock;
    requestArchiveBlock();
}

// The start of the newer block is still in m_archiveBlocks, so stepping back needs no cursor from
// the current answer.
void CDlgStatistics::onNewer() {
    if (!m_archiveChosen || m_archiveBlock == 0 || m_archiveReading)
        return;
    --m_archiveBlock;
    requestArchiveBlock();
}

namespace {

QString localTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "Archive: 27 downloads started since ...", or which of them the block holds.
QString archiveStatusText(const ArchiveQuery& query, int first, int rows, bool more) {
    // Words the result by position. With first 1, 27 rows and no more it says "27 downloads"; with
    // first 101 and 50 rows it says "downloads 101 to 150"; an empty block from 101 on says "no
    // downloads after the 100 newest". An empty first block takes the first form, with 0.
    QString text;
    if (first == 1 && !more)
        text = rows == 1 ? QStringLiteral("Archive: 1 download") : QStringLiteral("Archive: %1 downloads").arg(rows);
    else if (rows == 0)
        text = QStringLiteral("Archive: no downloads after the %1 newest").arg(first - 1);
    else
        text = QStringLiteral("Archive: downloads %1 to %2, newest first,").arg(first).arg(first + rows - 1);
    if (query.from.isValid() && query.to.isValid())
        text += QStringLiteral(" started %1 to %2").arg(localTimeText(query.from), localTimeText(query.to));
    else if (query.from.isValid())
        text += QStringLiteral(" started since %1").arg(localTimeText(query.from));
    if (History::archiveDefaultRange(query))
        text +=
            QStringLiteral(" (the last %1 months; set both query times for another range)").arg(kArchiveDefaultMonths);
    if (more)
        text += QStringLiteral("; older ones: Older >");
    return text;
}

} // namespace

// Reads the block m_archiveBlock points to. The page's state is copied into the job, because the
// job runs on another thread; the captured page pointer is used only in the answer, back on the
// page's thread.
void CDlgStatistics::requestArchiveBlock() {
    if (!m_archiveJobs)
        return;
    // Every request gets a new number, and choosing another list raises it too, so an answer can
    // tell whether it is still wanted.
    const int request = ++m_archiveRequest;
    ArchiveQuery query = m_archiveQuery;
    query.limit = m_archiveBlockRows;
    // A position outside the list would give a default cursor, the same as the newest block.
    query.before = m_archiveBlocks.value(m_archiveBlock);
    // The buttons keep their state (and a keyboard user's focus) while the archive answers; presses then
    // wait for the answer.
    m_archiveReading = true;
    setArchiveStatus(QStringLiteral("Reading the archive..."));
    m_archiveJobs->run([this, request, query, connection = m_archiveConnection]() -> BackgroundJobs::Answer {
        // The client is made, used and destroyed inside the job, so its connection stays on one
        // thread and lasts for one request.
        ArchiveClient client(connection);
        QString error;
        std::vector<ArchiveRow> rows;
        bool more = false;
        // If the archive cannot be opened, the query is not tried, and error keeps the reason for
        // the step that failed.
        const bool answered = client.open(&error) && client.query(query, rows, &error, &more);
        return [this, request, answered, more, rows = std::move(rows), error, query] {
            // Two quick queries may be numbered 4 and 5; the answer to 4 finds 5 here and is
            // dropped. m_archiveReading is left alone then, since it belongs to the later request.
            if (request != m_archiveRequest || !m_archiveChosen)
                return;
            m_archiveReading = false;
            m_archivePage.clear();
            m_archiveKeys.clear();
            m_currentPage = 1;
            // Set before the failure is handled, so that after a failed read of an older block the
            // user can still go back to a newer one.
            m_newerButton->setEnabled(m_archiveBlock > 0);
            if (!answered) {
                // No rows rather than the rows of an earlier answer: they would look like this query's.
                m_archiveMore = false;
                m_pageCount = 0;
                m_list->setRowCount(0);
                writeFields();
                setArchiveStatus(QStringLiteral("The archive could not be read: %1").arg(error));
                return;
            }
            for (const ArchiveRow& row : rows) {
                const LogIndexEntry entry = entryOfArchiveRow(row.record);
                m_archivePage.append(entry);
                // Kept by file name rather than by position, because sorting moves the entries of
                // m_archivePage.
                m_archiveKeys.insert(entry.fileName, row.record.sha256);
            }
            m_archiveMore = more;
            // Taken from rows, which stay in the archive's order. The last entry of m_archivePage
            // may be a different one after the sort below, and the next block would then start at
            // the wrong place.
            m_archiveBlockEnd = rows.empty() ? ArchiveCursor() : rows.back().cursor();
            m_olderButton->setEnabled(more);
            m_pageCount = History::pageCountFor(static_cast<int>(m_archivePage.size()));
            // The order chosen by a header click carries over to each new block. "Number" and a
            // column not chosen yet leave the archive's order.
            if (m_sortColumn >= 1 && m_sortColumn < History::kColumnCount)
                History::sortLogIndex(m_archivePage, m_sortColumn, m_sortDescending);
            // No lock is needed in archive mode: m_archivePage is used on the page's thread alone.
            fillRowsLocked();
            writeFields();
            // The number of the block's first download: with a limit of 100, block 2 begins at 2 *
            // 100 + 1 = 201. The limit comes from the query that was sent, not from the page's
            // present state.
            setArchiveStatus(
                archiveStatusText(query, m_archiveBlock * query.limit + 1, static_cast<int>(rows.size()), more));
        };
    });
}

// Fetches a download by its checksum, stores it in the Data folder and opens it from there like a
// local one. The answer carries no request number, so choosing the other list meanwhile does not
// stop it. The fetch shares the queue of the block reads and waits for one that is running.
void CDlgStatistics::loadFromArchive(const QString& sha256, const QString& fileName) {
    if (!m_archiveJobs)
        return;
    setArchiveStatus(QStringLiteral("Fetching %1 from the archive...").arg(fileName));
    m_archiveJobs->run([this, sha256, fileName, connection = m_archiveConnection]() -> BackgroundJobs::Answer {
        ArchiveClient client(connection);
        QString error;
        QByteArray bytes;
        const bool fetched = client.open(&error) && client.get(sha256, bytes, &error);
        return [this, fetched, bytes, error, fileName] {
            // Returns nothing, so "return fail(...)" reports the reason and leaves the answer in
            // one step.
            const auto fail = [this, &fileName](const QString& why) {
                setArchiveStatus(QStringLiteral("%1 could not be opened from the archive: %2").arg(fileName, why));
            };
            if (!fetched)
                return fail(error);
            // Has to come before the copy, which takes kImageSize bytes whatever the array holds
            // and would read past the end of a shorter one.
            if (bytes.size() != kImageSize)
                return fail(QStringLiteral("the archive gave %1 bytes, not %2").arg(bytes.size()).arg(kImageSize));
            LoggerImage image;
            std::memcpy(image.data(), bytes.constData(), kImageSize);
            if (!ensureDataFolder())
                return fail(QStringLiteral("the Data folder %1 cannot be made").arg(dataFolder()));
            const QString path = dataFolder() + QLatin1Char('/') + fileName;
            if (QFileInfo::exists(path)) {
                // The same download is fine; another one of that name is never replaced.
                LoggerImage existing;
                // A file that cannot be read completely counts as different, so it is kept and
                // reported too.
                if (readBinFile(path, existing) != BinFileRead::Complete || existing.bytes != image.bytes)
                    return fail(QStringLiteral("a different file of that name is in the Data folder and is not "
                                               "replaced: %1")
                                    .arg(path));
            } else {
                QString writeError;
                if (!writeBinFile(path, image, &writeError))
                    return fail(writeError);
            }
            setArchiveStatus(QStringLiteral("%1 is in the Data folder and opened").arg(fileName));
            if (m_loadLogFile)
                m_loadLogFile(path);
            // Posted after the load callback has returned, so the chart page is shown with the new
            // log in place. Qt takes over the event and deletes it.
            if (m_mainWindow != nullptr)
                QCoreApplication::postEvent(m_mainWindow, new UserMessageEvent(UserMessage::UM_SHOW_LOADED_LOG));
        };
    });
}

// Switches the controls that need the Data folder's list. The choice of list and the Newer and
// Older buttons are left out, so the archive can be used while the first scan still runs.
void CDlgStatistics::setPageControlsEnabled(bool enabled) {
    const QList<QWidget*> controls = {m_list,       m_loadButton,  m_deleteButton,    m_queryButton, m_cancelButton,
                                      m_queryEdit,  m_startPicker, m_endPicker,       m_homeButton,  m_previousButton,
                                      m_nextButton, m_lastButton,  m_currentPageEdit, m_goButton,
                                      m_journeyButton};
    for (QWidget* control : controls)
        control->setEnabled(enabled);
    for (QAbstractButton* radio : m_queryKinds->buttons())
        radio->setEnabled(enabled);
    // Last, because it reads the Query button's new state and switches off again the kinds that do
    // not fit the list.
    enableQueryKinds();
}

// Starts a new scan and sets both pickers to now. The page number and count stay as they are until
// onIndexReady sets them. With the archive shown, its rows stay too.
void CDlgStatistics::RescanHistory() {
    const QDateTime now = QDateTime::currentDateTime();
    m_startPicker->setDateTime(now);
    m_endPicker->setDateTime(now);
    if (!m_archiveChosen)
        m_list->setRowCount(0);
    {
        // The lock is held only while the lists are emptied and is free again before the thread is
        // asked to work on them.
        QMutexLocker locker(&m_lock);
        m_scanList.clear();
        m_displayList.clear();
    }
    m_thread->postRescan();
}

// Takes the lock itself, so it is for callers that do not hold it; those that do call
// fillRowsLocked directly.
void CDlgStatistics::FillHistoryPage() {
    if (m_archiveChosen) {
        fillRowsLocked(); // the block at hand holds every page
        return;
    }
    QMutexLocker locker(&m_lock);
    fillRowsLocked();
}

// Rebuilds the table for m_currentPage. The caller holds m_lock when the display list is shown,
// since the entries are read by reference.
void CDlgStatistics::fillRowsLocked() {
    // Putting an item into the table signals itemChanged; the flag keeps onItemChanged from taking
    // that for a click by the user.
    m_fillingRows = true;
    m_list->setUpdatesEnabled(false);
    m_list->clearSelection();
    // Deletes the old items and the tick with them, so a tick does not outlast a change of page, a
    // sort or a query.
    m_list->setRowCount(0);
    // Rows are made for the current page only; page 0 (an empty list) and pages past the end show none.
    // The archive's rows are numbered on from the blocks before.
    const QList<LogIndexEntry>& list = m_archiveChosen ? m_archivePage : m_displayList;
    // Positions in the whole list, end excluded: a range of 25 to 40 makes 15 rows, and table row
    // 0 shows position 25.
    const History::PageRange range = History::pageRange(m_currentPage, static_cast<int>(list.size()));
    const int firstNumber = m_archiveChosen ? m_archiveBlock * m_archiveBlockRows : 0;
    m_list->setRowCount(range.end - range.first);
    for (int p = range.first; p < range.end; ++p) {
        const int r = p - range.first;
        const LogIndexEntry& entry = list.at(p);
        auto* number = new QTableWidgetItem(QString::number(firstNumber + p + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        number->setCheckState(Qt::Unchecked);
        number->setFont(m_numberFont); // five digits beside the check box
        // The position in the list, not the number on display: in a later archive block the row
        // numbered 201 may be at position 0. checkedPosition reads it back.
        number->setData(Qt::UserRole, p);
        m_list->setItem(r, 0, number);
        // Begins with column 1, hence the c - 1 below; the order is that of kColumnTitles.
        const QString texts[History::kColumnCount - 1] = {
            History::serialText(entry),
            History::formatRowTime(entry.startTime),
            History::formatRowTime(entry.stopTime),
            entry.deliveryCompany,
            History::formatRowDate(entry.deliveryDate),
            entry.receivingCompany,
            entry.transportNumber,
        };
        for (int c = 1; c < History::kColumnCount; ++c) {
            auto* item = new QTableWidgetItem(texts[c - 1]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_list->setItem(r, c, item);
        }
    }
    m_list->setUpdatesEnabled(true);
    m_fillingRows = false;
}

// Takes the three fields into the members. The query text comes first, so it is taken over even
// when a number is bad. The second number is not read after a bad first one, so the user sees one
// message and the focus stays in the field it is about.
bool CDlgStatistics::readFields() {
    m_queryText = m_queryEdit->text();
    const auto readInteger = [this](QLineEdit* edit, int& value) {
        if (!parseIntegerField(edit->text(), value)) {
            ProgramMessageBox::warning(window(), QLatin1String(kEnterAnInteger));
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        return true;
    };
    return readInteger(m_currentPageEdit, m_currentPage) && readInteger(m_pageCountEdit, m_pageCount);
}

// Puts the members back into the fields and so replaces anything typed that readFields has not
// taken over. setText does not signal textEdited, so the handler of the page count does not call
// itself.
void CDlgStatistics::writeFields() {
    m_queryEdit->setText(m_queryText);
    m_currentPageEdit->setText(QString::number(m_currentPage));
    m_pageCountEdit->setText(QString::number(m_pageCount));
}

bool CDlgStatistics::event(QEvent* event) {
    if (event->type() == UserMessage::UM_LOG_INDEX_READY) {
        onIndexReady();
        return true;
    }
    return QWidget::event(event);
}

void CDlgStatistics::onIndexReady() {
    if (m_archiveChosen) {
        // The Data folder's list is ready for when it is chosen again; the archive's stays shown.
        setPageControlsEnabled(true);
        return;
    }
    {
        // The count and the rows are taken under one lock, so both describe the same state of the
        // list.
        QMutexLocker locker(&m_lock);
        m_currentPage = 1;
        m_pageCount = History::pageCountFor(static_cast<int>(m_displayList.size()));
        fillRowsLocked();
    }
    setPageControlsEnabled(true);
    writeFields();
}

// Loads the ticked download. From the Data folder this happens at once; from the archive it is
// fetched first, and loadFromArchive switches the page when the file is there.
void CDlgStatistics::onLoad() {
    if (m_archiveChosen) {
        const int p = checkedPosition();
        if (p >= 0 && p < m_archivePage.size()) {
            const QString name = m_archivePage.at(p).fileName;
            // Opened once fetched; the chart page comes then.
            loadFromArchive(m_archiveKeys.value(name), name);
            return;
        }
        // Nothing is ticked, so there is nothing to fetch and only the page is switched.
        if (m_mainWindow != nullptr)
            QCoreApplication::postEvent(m_mainWindow, new UserMessageEvent(UserMessage::UM_SHOW_LOADED_LOG));
        return;
    }
    QString path;
    {
        // Held only to look up the name. The load callback runs after it is released, so the scan
        // thread does not have to wait for a file to load.
        QMutexLocker locker(&m_lock);
        const int p = checkedPosition();
        if (p >= 0 && p < m_displayList.size())
            path = dataFolder() + QLatin1Char('/') + m_displayList.at(p).fileName;
    }
    if (!path.isEmpty() && m_loadLogFile)
        m_loadLogFile(path);
    // Also without a checked row: Load then only switches to the chart page.
    if (m_mainWindow != nullptr)
        QCoreApplication::postEvent(m_mainWindow, new UserMessageEvent(UserMessage::UM_SHOW_LOADED_LOG));
}

void CDlgStatistics::onHomePage() {
    if (m_currentPage == 1)
        return;
    m_currentPage = 1;
    FillHistoryPage();
    writeFields();
}

void CDlgStatistics::onPreviousPage() {
    if (m_currentPage < 2)
        return;
    --m_currentPage;
    FillHistoryPage();
    writeFields();
}

void CDlgStatistics::onNextPage() {
    // Covers an empty list too, where the count is 0.
    if (m_currentPage >= m_pageCount)
        return;
    ++m_currentPage;
    FillHistoryPage();
    writeFields();
}

void CDlgStatistics::onLastPage() {
    if (m_currentPage == m_pageCount)
        return;
    // With no pages this gives page 0, which shows no rows.
    m_currentPage = m_pageCount;
    FillHistoryPage();
    writeFields();
}

void CDlgStatistics::onGo() {
    readFields(); // on a bad number the page typed before stays in force
    // With 4 pages, 9 becomes 4 and -2 becomes 1. With none, 3 becomes 0 and then 1, and the list
    // stays empty.
    m_currentPage = qMin(m_currentPage, m_pageCount);
    if (m_currentPage <= 0)
        m_currentPage = 1;
    FillHistoryPage();
    writeFields();
}

void CDlgStatistics::onQueryKindClicked(int kind) {
    m_queryKind = kind;
    // The kinds from QueryDeviceSerial on start with an empty query text; those below it leave the
    // text alone. The order of the enum's values therefore matters here.
    if (kind >= History::QueryDeviceSerial) {
        m_queryText.clear();
        writeFields();
    }
}

// Runs the chosen query on the list shown. Both picker times and the text are handed over whatever
// the kind; the History functions pick what they need. For the archive the rows follow with the
// answer.
void CDlgStatistics::onQuery() {
    readFields(); // the query runs with whatever was read before a bad number
    const std::int64_t t0 = m_startPicker->dateTime().toSecsSinceEpoch();
    const std::int64_t t1 = m_endPicker->dateTime().toSecsSinceEpoch();
    if (m_archiveChosen) {
        m_currentPage = 1;
        writeFields();
        startArchiveQuery(History::archiveQuery(m_queryKind, t0, t1, m_queryText, QDateTime::currentDateTime()));
        return;
    }
    {
        // Released before FillHistoryPage, which takes the lock again.
        QMutexLocker locker(&m_lock);
        // Always from the scan list, never from an earlier result or sort.
        m_displayList = History::queryLogIndex(m_scanList, m_queryKind, t0, t1, m_queryText);
        m_currentPage = 1;
        m_pageCount = History::pageCountFor(static_cast<int>(m_displayList.size()));
    }
    writeFields();
    FillHistoryPage();
}

// Goes back to the unfiltered list: the whole scan list, or the archive's default range. The
// pickers keep their times.
void CDlgStatistics::onCancel() {
    m_queryKinds->button(History::QueryStartTime)->setChecked(true);
    m_queryKind = History::QueryStartTime;
    m_queryText.clear();
    writeFields();
    if (m_archiveChosen) {
        m_currentPage = 1;
        startArchiveQuery(History::archiveDefaultListing(QDateTime::currentDateTime()));
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        // The two lists share their data until one changes, so a later sort of the display list
        // leaves the scan list in its own order.
        m_displayList = m_scanList;
        m_currentPage = 1;
        m_pageCount = History::pageCountFor(static_cast<int>(m_displayList.size()));
    }
    writeFields();
    FillHistoryPage();
}

void CDlgStatistics::onHeaderClicked(int column) {
    // A first click on a column sorts upwards and the next one downwards. "Number" is remembered
    // as well: clicking column 2, then 0, then 2 again sorts upwards both times.
    m_sortDescending = column == m_sortColumn ? !m_sortDescending : false;
    m_sortColumn = column;
    if (column < 1 || column >= History::kColumnCount)
        return; // "Number" sorts nothing
    if (m_archiveChosen) {
        // The block at hand is sorted as it stands; the archive gives its rows newest first.
        History::sortLogIndex(m_archivePage, column, m_sortDescending);
        m_currentPage = 1;
        fillRowsLocked();
        writeFields();
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        History::sortLogIndex(m_displayList, column, m_sortDescending);
        m_currentPage = 1;
        fillRowsLocked();
    }
    writeFields();
}

// Keeps tick and selection together after the user, or eventFilter, changes a check box. Column 0
// is the one that carries the boxes.
void CDlgStatistics::onItemChanged(QTableWidgetItem* item) {
    if (m_fillingRows || item->column() != 0)
        return;
    const int row = item->row();
    if (item->checkState() == Qt::Checked) {
        // One checked row at a time; the checked row is the selected one.
        m_fillingRows = true;
        for (int r = 0; r < m_list->rowCount(); ++r)
            if (r != row && m_list->item(r, 0) != nullptr)
                m_list->item(r, 0)->setCheckState(Qt::Unchecked);
        m_fillingRows = false;
        m_list->selectRow(row);
    } else if (m_list->selectionModel()->isRowSelected(row, QModelIndex())) {
        // Unticking the selected row takes its highlight away; unticking a row that is not
        // selected leaves the selection alone.
        m_list->clearSelection();
    }
}

// Handles Return on the list and double-clicks in its viewport. Returning true ends the event
// here; everything else goes on to the list.
bool CDlgStatistics::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Return (or Enter) on a row checks it and loads it, as a double-click does.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const int row = m_list->currentRow();
            if (row >= 0 && m_list->item(row, 0) != nullptr) {
                // Goes through onItemChanged, which unticks the other rows, so onLoad finds
                // exactly this row.
                m_list->item(row, 0)->setCheckState(Qt::Checked);
                onLoad();
            }
            // The key is used up even when there is no current row; unlike a double-click below
            // the rows, it then loads nothing.
            return true;
        }
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // A double-click checks its row and loads it; below the rows it loads as Load does.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int row = m_list->rowAt(mouse->position().toPoint().y());
            if (row >= 0 && m_list->item(row, 0) != nullptr)
                m_list->item(row, 0)->setCheckState(Qt::Checked);
            m_swallowRelease = true; // the release must not toggle the check box back
            onLoad();
            return true;
        }
        // Of press, release, double-click, release, the first release may toggle the box; the
        // double-click then sets it, and this drops the one release that follows.
        if (event->type() == QEvent::MouseButtonRelease && m_swallowRelease) {
            m_swallowRelease = false;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CDlgStatistics::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_background.paint(painter,
                            rect())) // no artwork linked in: a plain dark ground keeps the white texts readable
        painter.fillRect(rect(), QColor(0x1F, 0x3A, 0x5C));
}

// Gives the list position of the ticked row, or -1. Only the page on show has rows to look
// through. Callers still compare the result with the list's size, since the list can change after
// the rows were made.
int CDlgStatistics::checkedPosition() const {
    for (int r = 0; r < m_list->rowCount(); ++r) {
        const QTableWidgetItem* item = m_list->item(r, 0);
        if (item != nullptr && item->checkState() == Qt::Checked)
            return item->data(Qt::UserRole).toInt();
    }
    return -1;
}

// Picks the batch for onJourney. A typed batch goes before a tick and is read straight from the
// field, so it counts even if Query was not pressed. A ticked download serves only if it names
// exactly one batch; with two there is no telling which is meant, and the result is empty. Takes
// m_lock, so the caller must not hold it.
QString CDlgStatistics::journeyBatch() {
    if (m_queryKind == History::QueryBatchNumber && !m_queryEdit->text().trimmed().isEmpty())
        return m_queryEdit->text().trimmed();
    QMutexLocker locker(&m_lock);
    const int p = checkedPosition();
    if (p >= 0 && p < m_displayList.size() && m_displayList.at(p).batchNumbers.size() == 1)
        return m_displayList.at(p).batchNumbers.first();
    return QString();
}

void CDlgStatistics::onJourney() {
    if (m_archiveChosen) {
        ProgramMessageBox::info(window(), QStringLiteral("The journey is put together from the downloads of the Data "
                                                         "folder: choose \"Data folder\" in the list beside the query "
                                                         "(olvix-cli journey --archive adds the archive's)."));
        return;
    }
    const QString batch = journeyBatch();
    if (batch.isEmpty()) {
        ProgramMessageBox::info(window(), QStringLiteral("Which batch? Choose Product Batch Number and type the batch, "
                                                         "or tick a download whose product list names one batch."));
        return;
    }
    QStringList paths;
    {
        // Searches the scan list, so a query that narrows the page does not narrow the journey.
        // The whole batch has to match apart from case: "b12" finds "B12" but not "B123".
        QMutexLocker locker(&m_lock);
        for (const LogIndexEntry& entry : m_scanList) {
            if (entry.batchNumbers.contains(batch, Qt::CaseInsensitive))
                paths.append(dataFolder() + QLatin1Char('/') + entry.fileName);
        }
    }
    if (paths.isEmpty()) {
        ProgramMessageBox::info(window(), QStringLiteral("No download in the Data folder names batch %1.").arg(batch));
        return;
    }
    // Made at the first journey and then kept. Being separate from the archive's jobs, it does not
    // wait for a slow archive and is not dropped when the archive is taken away.
    if (!m_journeyJobs)
        m_journeyJobs = std::make_unique<BackgroundJobs>();
    // Off until the answer turns it on again as its first step, whether the journey could be read
    // or not.
    m_journeyButton->setEnabled(false);
    setArchiveStatus(QStringLiteral("Reading the %1 download(s) of batch %2...").arg(paths.size()).arg(batch));
    m_journeyJobs->run([this, batch, paths]() -> BackgroundJobs::Answer {
        // The tables and the longest gap allowed as olvix-cli journey reads them.
        QString error;
        QStringList notes;
        QStringList leftOut;
        std::optional<Journey> journey;
        const QString config = programDir() + QStringLiteral("/config.ini");
        // A negative result marks a setting that cannot be used. The journey then stays empty, and
        // the answer shows the error instead of a dialog.
        const int maxGap = journeyMaxGapMinutes(config);
        if (maxGap < 0) {
            error = QStringLiteral("%1: [Journey] MaxGapMinutes=%2 is not a number of minutes").arg(config).arg(maxGap);
        } else {
            auto refs = std::make_unique<ReferenceTables>();
            // Faulty tables do not stop the journey: they become a note that the dialog is given
            // along with it.
            const QString tableErrors = LoadReferenceTables(programDir(), *refs);
            if (!tableErrors.isEmpty())
                notes.append(QStringLiteral("no reading was converted: %1").arg(tableErrors.trimmed()));
            // Minutes to seconds, 30 becoming 1800; widened before the multiplication so that a
            // large setting does not overflow an int.
            journey = readJourney(batch, paths, *refs, std::int64_t(maxGap) * 60, &leftOut);
        }
        // mutable, because the journey is moved on into the dialog; in a constant closure it would
        // be copied instead.
        return [this, journey = std::move(journey), notes, leftOut, error]() mutable {
            m_journeyButton->setEnabled(true);
            setArchiveStatus(QString());
            if (!journey) {
                ProgramMessageBox::error(window(), QStringLiteral("The journey cannot be shown: %1").arg(error));
                return;
            }
            // open() returns at once and leaves the dialog modal to the window, so the dialog has
            // to outlive this answer and deletes itself when closed.
            auto* dialog = new JourneyDialog(std::move(*journey), leftOut, notes, window());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        };
    });
}
