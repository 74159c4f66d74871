#pragma once

#include "analysis/LogSummary.h"
#include "config/AppSettings.h"
#include "device/LoggerConnection.h"
#include "device/LoggerWorker.h"
#include "logdata/LogData.h"
#include "logdata/ResistanceTable.h"
#include "platform/SingleInstanceMarker.h"

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class ArchivePushThread;
class CDlgExcel;
class CPopupDlg;
class ReportPage;
class CDlgGraph;
class CDlgParameters;
class CDlgPdf;
class CDlgStatistics;
class CDlgSysInfo;
class CDlgTable;
class CxSkinButton;
class QEventLoop;
class SimulatedLogger;

// The program's only window: frameless, 1024 x 768, shaped by its background picture, with the
// column of page buttons on the left, close and minimise at the top right and one page at a time at
// (140, 40). It owns the pages, the current download (LogData, its summary and the calibrated table),
// the logger connection and the settings, receives device changes and the pages' user messages, and
// starts all logger work: the report exchanges run on the logger worker's thread while the window
// goes on painting, and user input waits until they have ended.
class COlvixDlg : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString configPath;   // empty: config.ini beside the program
        QString instanceName; // empty: the program's marker name
    };

    explicit COlvixDlg(const Options& options, QWidget* parent = nullptr);
    COlvixDlg() : COlvixDlg(Options()) {}
    ~COlvixDlg() override;

    // Starts, on threads of their own, the long parts of the window's first frame: decoding its pictures
    // and reading the system's font configuration. Needs no application object: the program calls it
    // before it connects to the display, so that both go on at once; initWindow calls it when nobody
    // did. Calls after the first do nothing.
    static void prepareFirstFrame();
    // The pictures of the first frame, in the order they are needed.
    static QList<int> firstFramePictures();

    // Start-up: settings, device notifications, the single-instance check, the window and its pages,
    // the first page, the start-up download (without notices) and the history rebuild. False when
    // another copy of this user runs: the warning has been shown and the window must not be shown.
    bool OnInitDialog();
    // OnInitDialog in its two halves, so that the window can be shown between them and the user sees it
    // at once, whatever logger is attached. initWindow: every step up to the first page (false as
    // above). runStartupDownload: the start-up download and the history rebuild; while the logger is
    // read the window goes on painting, and what the user does meanwhile waits until the download is
    // saved and shown. A failure is told in a box once the window is up.
    bool initWindow();
    void runStartupDownload();

    // Download session.
    static constexpr std::uint32_t kCannotOpen = 0xE000020B;
    std::uint32_t downloadLog();
    // A logger appeared at `devicePath`: that logger is read. Loggers that arrive while one is read
    // wait for their turn and are read in the order they came, each once; one that is gone before its
    // turn is passed over.
    void onLoggerArrival(const QString& devicePath);
    void onLoggerRemoval();
    void onWriteParameters();
    void onClearDevice();
    void loadLogFile(const QString& path);
    // Reads `pathWithoutExtension` + ".bin" and gives its shipment information to the parameter page;
    // the current download is left as it is. False when the file cannot be read.
    bool loadTemplateFile(const QString& pathWithoutExtension);
    // The refresh after a log became current; returns why the calibration dump was not written.
    QString refreshFromImage();
    // The readings, the summary, the chart, the table and the summary texts again from the current
    // codes, with the parameter page's limits as they are now.
    void refreshViews();

    // Shows the page of button 1000 to 1004 and hides the other six.
    void showPage(int buttonId);

    // The folder whose reftable/ holds the reference tables, read when OnInitDialog makes the pages; by
    // default the program's own folder.
    void setProgramDirectory(const QString& directory) { m_programDirectory = directory; }

    // F8 plugs the simulated logger in and out, when there is one.
    void setSimulatedLogger(SimulatedLogger* simulator) { m_simulator = simulator; }

    // For the pages, the tests and the demo.
    const LogData& logData() const { return *m_log; }
    const LogSummary& logSummary() const { return m_summary; }
    const ResistanceTable& calibratedTable() const { return *m_calibrated; }
    LoggerConnection& connection() { return m_connection; }
    const AppSettings& settings() const { return m_settings; }
    const SingleInstanceMarker& marker() const { return m_marker; }
    CxSkinButton* button(int id) const { return m_buttons.value(id); }
    CDlgSysInfo* sysInfoPage() const { return m_sysInfo; }
    CDlgParameters* parametersPage() const { return m_parameters; }
    CDlgGraph* graphPage() const { return m_graph; }
    CDlgTable* tablePage() const { return m_table; }
    CDlgStatistics* statisticsPage() const { return m_statistics; }
    CDlgPdf* pdfPage() const { return m_pdf; }
    CDlgExcel* excelPage() const { return m_excel; }
    CPopupDlg* popup() const { return m_popup; }
    QWidget* visiblePage() const;
    QString lastSavedFile() const { return m_lastSavedFile; }
    int savedFileCount() const { return m_savedFileCount; }

    // The result of the start-up download (0, or why it did not run).
    std::uint32_t startupDownloadResult() const { return m_startupResult; }
    // The background pusher to the archive; null when no archive is set.
    ArchivePushThread* archivePusher() const { return m_archivePush.get(); }

    // Runs the logger operations; busy while one runs.
    const LoggerWorker& loggerWorker() const { return *m_worker; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The program icon on this window and the application (for its boxes and the desktop's task list).
    void setProgramIcon();
    void setUpWindow();
    // The background picture and the window's shape from it (black is outside).
    void shapeWindow();
    void createPages();
    void createButtons();
    void onDeviceChanged(const DeviceChangeEvent& event);
    // Tells the user that `what` was done but its record could not be written to the audit trail;
    // nothing when `auditError` is empty.
    void tellUnrecorded(const QString& what, const QString& auditError);
    // Runs one logger operation on the worker and returns its result once it has ended. Device changes
    // and logger requests of the pages that arrive meanwhile are handled after it.
    LoggerWorker::Result runLoggerOperation(LoggerWorker::Operation operation, const LoggerImage& image);
    // What waited for the logger operation or the start-up to end, then a close asked for meanwhile.
    void runWaitingActions();
    // Lets the shown window paint its first frame (at most a second); user input waits meanwhile.
    void waitForFirstFrame();
    // What a download that did not get through (downloadLog's result) tells the user; empty when
    // nothing is to be said.
    QString downloadErrorText(std::uint32_t result, bool atStartup) const;
    void OnDestroy();
    // [Archive] Connection= of the config: the background pusher, woken for what waits from before.
    void startArchive();
    // Queues a saved download for the archive and wakes the pusher; says in words when it cannot.
    void queueForArchive(const QString& savedPath);
    // The number waiting on the system information page.
    void showArchiveWaiting(const QString& error);
    // Reads a .bin file into the image when it is one whole download; a file of another size is
    // refused with an error box and the current log stays.
    bool readWholeDownload(const QString& path, LoggerImage& image);
    void showAbout();
    void onSavePdf();
    void onSaveExcel();
    // Save PDF and Save Excel: the popup with the page's destination, then the page's export.
    void saveReport(ReportPage* page, const QString& extension, const QString& filter, const QString& confirmText);
    int noticeTimeout() const { return m_settings.showInformationTimeout; }

    QString m_configPath;
    AppSettings m_settings;
    SingleInstanceMarker m_marker;
    LoggerConnection m_connection;
    std::unique_ptr<LoggerWorker> m_worker; // after m_connection: ends its thread before the connection goes
    std::unique_ptr<LogData> m_log;
    std::unique_ptr<ResistanceTable> m_calibrated;
    QString m_programDirectory;
    LogSummary m_summary;
    QTimer m_viewRefresh;

    QPixmap m_background;
    QPixmap m_scaledBackground;
    QMap<int, CxSkinButton*> m_buttons;
    CDlgSysInfo* m_sysInfo = nullptr;
    CDlgParameters* m_parameters = nullptr;
    CDlgGraph* m_graph = nullptr;
    CDlgTable* m_table = nullptr;
    CDlgStatistics* m_statistics = nullptr;
    CDlgPdf* m_pdf = nullptr;
    CDlgExcel* m_excel = nullptr;
    CPopupDlg* m_popup = nullptr;
    SimulatedLogger* m_simulator = nullptr;
    // "&About Olvix...": on the window's own menu and on the chart page's.
    QAction* m_aboutAction = nullptr;

    bool m_initialised = false;
    bool m_firstFramePainted = false;
    bool m_destroyed = false;
    bool m_inArrival = false;
    bool m_closeWhenIdle = false;
    // From initWindow until the start-up download has ended: logger requests, device changes and a
    // close wait, as during a logger operation.
    bool m_startupPending = false;
    QEventLoop* m_firstFrameLoop = nullptr;
    QList<std::function<void()>> m_waitingForLogger; // run once the logger operation has ended
    std::uint32_t m_openResult = 0;                  // of the last download
    bool m_loggerFound = false;                      // the last download knew a logger to open
    QString m_startupError;                          // shown once the window is up
    QStringList m_arrivals; // loggers that arrived and wait for their download, in arrival order
    std::uint32_t m_startupResult = 0;
    QString m_lastSavedFile;
    // The logger's memory as this window last read, wrote or cleared it: what a settings write changes
    // and a clear removes are told against it in the audit trail (null before the first download).
    std::unique_ptr<LoggerImage> m_loggerImage;
    int m_savedFileCount = 0;
    std::unique_ptr<ArchivePushThread> m_archivePush;
    QString m_archiveSettingError; // shown once the window is up
};
