#pragma once

#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/PageBackground.h"

#include "archive/ArchiveClient.h"
#include "logdata/LogIndexEntry.h"

#include <QFont>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class BackgroundJobs;
class CParseLogThread;
class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The history page: every download kept in the Data folder, 25 rows per page, with paging, a query by
// time range or by text, column sorting, and Load, which opens the checked download as the current log.
//
// How the main window uses it (it creates the page once, as a child, and places it itself):
// - CDlgStatistics(mainWindow, loadLogFile, parent): `mainWindow` receives UM_SHOW_LOADED_LOG, posted
//   after every Load (also without a checked row) so that it switches to the chart page;
//   `loadLogFile` is the main window's full load of a .bin file, called with the file's absolute path
//   when Load finds a checked row. The page starts its indexing thread and the first scan at once;
//   its controls stay disabled until that scan has been shown.
// - RescanHistory(): rebuild the list (after the start-up download, when the history button shows the
//   page, after every download from a newly arrived logger).
// - setArchive(connection): with an archive set, a choice beside the query box lists the archive
//   instead of the Data folder (same columns, paging and query, run on a thread of their own, a failure
//   said in a line under the query box); Load then fetches the checked download into the Data folder
//   and opens it from there. The archive answers a query with its newest downloads in a range of start
//   times, at most kArchiveBlock of them; the pages page through those, and "Older >" and "< Newer"
//   (shown with the archive only) fetch the block after or before, by the cursor of its edge row. The
//   line under the query box says which downloads and which range the list holds.
// - Journey: the journey of a product batch (the batch asked for with "Product Batch Number", else the
//   one batch the ticked download names) over every download of the Data folder that names it, in a
//   window of its own (JourneyDialog.h); the same legs and figures as olvix-cli journey.
// Destroying the page stops the indexing thread and waits for it.
class CDlgStatistics : public QWidget {
    Q_OBJECT

public:
    using LoadLogFile = std::function<void(const QString& path)>;

    CDlgStatistics(QObject* mainWindow, LoadLogFile loadLogFile, QWidget* parent = nullptr);
    ~CDlgStatistics() override;

    // Pickers to now, rows and both lists emptied, then a rescan request to the indexing thread.
    void RescanHistory();

    // Rebuilds the rows of the current page from the display list, check boxes cleared (with the archive
    // chosen: from the block of the archive's rows at hand).
    void FillHistoryPage();

    // Rows the archive gives for one query at a time, unless set otherwise (a test pages with fewer).
    static constexpr int kArchiveBlock = 500;
    void setArchiveBlockRows(int rows) { m_archiveBlockRows = rows > 0 ? rows : kArchiveBlock; }

    // The archive's connection; empty: no archive, and no choice of list.
    void setArchive(const QString& connection);
    bool archiveChosen() const { return m_archiveChosen; }
    // The line under the query box: what the archive is doing or why it failed.
    QString archiveStatus() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void createControls();
    void setPageControlsEnabled(bool enabled);
    void fillRowsLocked();

    // Reads the controls into the fields; a page number or count that is not an integer shows
    // "Enter an integer." and stops the reading there (false).
    bool readFields();
    void writeFields();

    void onIndexReady();
    void onLoad();
    void onHomePage();
    void onPreviousPage();
    void onNextPage();
    void onLastPage();
    void onGo();
    void onQueryKindClicked(int kind);
    void onQuery();
    void onCancel();
    void onHeaderClicked(int column);
    void onItemChanged(QTableWidgetItem* item);
    void onSourceChosen(int index);
    // The journey of the batch asked for (or named by the ticked download): every download of the Data
    // folder that names it, read and put together off the GUI thread, then shown in its own window.
    void onJourney();
    QString journeyBatch();
    // The position in the list at hand of the checked row (one at most), or -1.
    int checkedPosition() const;

    // The archive's block of rows m_archiveBlock for m_archiveQuery, off the GUI thread.
    void requestArchiveBlock();
    // A new query of the archive: its first block.
    void startArchiveQuery(const ArchiveQuery& query);
    void onOlder();
    void onNewer();
    // Fetches the download with that key into the Data folder and opens it.
    void loadFromArchive(const QString& sha256, const QString& fileName);
    void setArchiveStatus(const QString& text);
    // Stop time and delivery date cannot be asked of the archive.
    void enableQueryKinds();

    QObject* m_mainWindow;
    LoadLogFile m_loadLogFile;

    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    // Both lists are shared with the indexing thread: every access holds m_lock.
    QList<LogIndexEntry> m_scanList;
    QList<LogIndexEntry> m_displayList;
    QTableWidget* m_list = nullptr;
    QMutex m_lock;
    int m_queryKind = 0;
    QString m_queryText;
    std::unique_ptr<CParseLogThread> m_thread;
    int m_currentPage = 0;
    int m_pageCount = 0;

    // The column clicked last and the direction, kept for the whole run (also across rescans).
    int m_sortColumn = 0;
    bool m_sortDescending = false;

    QPushButton* m_loadButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_homeButton = nullptr;
    QPushButton* m_previousButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_lastButton = nullptr;
    QPushButton* m_goButton = nullptr;
    QPushButton* m_queryButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_newerButton = nullptr;
    QPushButton* m_olderButton = nullptr;
    QPushButton* m_journeyButton = nullptr;
    std::unique_ptr<BackgroundJobs> m_journeyJobs;
    QLineEdit* m_currentPageEdit = nullptr;
    QLineEdit* m_pageCountEdit = nullptr;
    QLineEdit* m_queryEdit = nullptr;
    QButtonGroup* m_queryKinds = nullptr;

    QFont m_numberFont; // of the Number column
    PageBackground m_background{Bitmap::kHistoryBackgroundBitmap};
    QComboBox* m_source = nullptr;
    QLabel* m_archiveStatus = nullptr;
    QString m_archiveConnection;
    bool m_archiveChosen = false;
    std::unique_ptr<BackgroundJobs> m_archiveJobs;
    int m_archiveRequest = 0;             // answers to older requests are dropped
    QList<LogIndexEntry> m_archivePage;   // the rows of the block at hand
    QMap<QString, QString> m_archiveKeys; // file name of a row of the block -> its SHA-256 key
    ArchiveQuery m_archiveQuery;          // without limit and cursor: those come from the block
    QList<ArchiveCursor> m_archiveBlocks; // where each block fetched so far starts (the first: the newest)
    int m_archiveBlock = 0;               // the block at hand
    int m_archiveBlockRows = kArchiveBlock;
    ArchiveCursor m_archiveBlockEnd; // its last row in the archive's order
    bool m_archiveMore = false;      // rows follow that block
    bool m_archiveReading = false;   // a block is asked for

    bool m_fillingRows = false;
    bool m_swallowRelease = false;
};
