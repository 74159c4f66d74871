#include "gui/app/COlvixDlg.h"

#include "archive/ArchiveOutbox.h"
#include "archive/ArchivePushThread.h"
#include "archive/ArchiveSetting.h"
#include "audit/AuditActions.h"
#include "config/SettingsChanges.h"
#include "device/LoggerProtocol.h"
#include "device/SimulatedLogger.h"
#include "gui/app/CAboutDlg.h"
#include "gui/app/CPopupDlg.h"
#include "gui/app/DisplaySync.h"
#include "gui/app/WindowRegion.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "gui/pages/history/CDlgStatistics.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/reports/CDlgExcel.h"
#include "gui/pages/reports/CDlgPdf.h"
#include "gui/pages/sysinfo/CDlgSysInfo.h"
#include "gui/pages/table/CDlgTable.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/CxSkinButton.h"
#include "gui/widgets/PageFont.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/SampleCodes.h"
#include "platform/AtomicFileWrite.h"
#include "platform/DeviceError.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

namespace {

constexpr QRect kPageRect(140, 40, 860, 700);

struct ButtonDef {
    int id;
    CxSkinButton::Kind kind;
    bool groupStart;
    QRect rect;
    int normal, down, over, disabled, focus;
    bool shiftText;
    const char* name; // what the button does, for its tooltip and for screen readers
    QKeyCombination key;
};

// The nine buttons of the window, in creation order (which also makes the radio groups). None takes
// the focus, so each has a key: Ctrl+1 to Ctrl+7 down the column, Ctrl+Q and Ctrl+M at the top.
const ButtonDef kButtons[] = {
    {1000, CxSkinButton::RadioButton, true, QRect(28, 20, 86, 86), 150, 151, 151, 151, 151, false, "System information",
     Qt::CTRL | Qt::Key_1},
    {1001, CxSkinButton::RadioButton, false, QRect(28, 125, 86, 86), 144, 145, 145, 145, 145, false, "Parameters",
     Qt::CTRL | Qt::Key_2},
    {1002, CxSkinButton::RadioButton, false, QRect(28, 230, 86, 86), 132, 133, 133, 133, 133, true, "Chart",
     Qt::CTRL | Qt::Key_3},
    {1003, CxSkinButton::RadioButton, false, QRect(28, 335, 86, 86), 152, 153, 153, 153, 153, false, "Data table",
     Qt::CTRL | Qt::Key_4},
    {1004, CxSkinButton::RadioButton, false, QRect(30, 450, 86, 86), 148, 149, 149, 149, 149, false, "History",
     Qt::CTRL | Qt::Key_5},
    {1005, CxSkinButton::RadioButton, true, QRect(28, 555, 86, 86), 146, 146, 147, 147, 147, false, "Save PDF",
     Qt::CTRL | Qt::Key_6},
    {1006, CxSkinButton::RadioButton, false, QRect(28, 660, 86, 86), 130, 130, 131, 131, 131, true, "Save Excel",
     Qt::CTRL | Qt::Key_7},
    {1008, CxSkinButton::PushButton, true, QRect(980, 5, 38, 38), 155, 154, 156, 155, 155, true, "Close",
     Qt::CTRL | Qt::Key_Q},
    {1063, CxSkinButton::PushButton, false, QRect(935, 5, 38, 38), 175, 176, 175, 175, 175, true, "Minimize",
     Qt::CTRL | Qt::Key_M},
};

// The calibration dump (reftable/current.txt) of a log shown without a download could not be written.
void tellUnsavedCalibration(QWidget* owner, const QString& dumpError) {
    if (!dumpError.isEmpty())
        ProgramMessageBox::error(owner, QStringLiteral("The calibration table could not be saved:\n%1").arg(dumpError));
}

// Gives the focus to the first control of `page` that Tab reaches; the page itself takes it when it has
// none, so that it never stays on a control of a hidden page.
void focusFirstControl(QWidget* page) {
    QWidget* window = page->window();
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace

COlvixDlg::COlvixDlg(const Options& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_configPath(options.configPath.isEmpty() ? AppSettings::defaultPath() : options.configPath),
      m_marker(options.instanceName.isEmpty() ? SingleInstanceMarker::defaultName() : options.instanceName),
      m_worker(std::make_unique<LoggerWorker>(m_connection)), m_log(std::make_unique<LogData>()),
      m_calibrated(std::make_unique<ResistanceTable>()) {
    setObjectName(QStringLiteral("COlvixDlg"));
    setWindowTitle(QStringLiteral("Olvix"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A Wayland compositor does not cut the window's shape out of its picture (there a window mask only
    // limits where the pointer reaches it): the window has an alpha channel and paints the black of its
    // background picture transparent. An X server cuts the shape itself, compositing or not, so there
    // the window keeps its opaque visual, which shows sooner.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        setAttribute(Qt::WA_TranslucentBackground);
}

COlvixDlg::~COlvixDlg() {
    OnDestroy();
}

bool COlvixDlg::OnInitDialog() {
    if (!initWindow())
        return false;
    runStartupDownload();
    return true;
}

void COlvixDlg::setProgramIcon() {
    // The program icon for this window, its dialogs and message boxes, and the desktop's task list.
    const QIcon icon = CAboutDlg::programIcon();
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
}

QList<int> COlvixDlg::firstFramePictures() {
    // The buttons' first, then the help and reset buttons', the window's background and the system
    // information page's.
    QList<int> pictures;
    for (const ButtonDef& def : kButtons)
        pictures << def.normal << def.down << def.over << def.disabled << def.focus;
    std::sort(pictures.begin(), pictures.end());
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    return pictures << CDlgSysInfo::kHelpBitmap << CDlgSysInfo::kResetBitmap << 129 << CDlgSysInfo::kBackgroundBitmap;
}

void COlvixDlg::prepareFirstFrame() {
    static bool started = false;
    if (std::exchange(started, true))
        return;
    decodeBitmapsAhead(firstFramePictures());
    readFontConfigurationAhead();
}

bool COlvixDlg::initWindow() {
    m_settings.loadSettings(m_configPath);
    m_connection.registerDeviceNotifications();
    if (DeviceChangeNotifier* notifier = m_connection.notifier())
        connect(notifier, &DeviceChangeNotifier::deviceChanged, this, &COlvixDlg::onDeviceChanged);

    // Another copy of this user runs: say so and end without touching the logger or the data folder.
    // A marker that cannot be taken for any other reason (another user holds every name it may use)
    // does not keep the program from starting; it runs without one and says so.
    if (!m_marker.acquire()) {
        if (m_marker.isRunning()) {
            setProgramIcon();
            ProgramMessageBox::warning(nullptr,
                                       QStringLiteral("Application is already running, please do not open again!"));
            return false;
        }
        std::fprintf(stderr, "Olvix: runs without its single-instance marker: %s\n", qPrintable(m_marker.lastError()));
    }

    // Temporary files that a kill in the middle of a save left behind.
    for (const QString& folder : {dataFolder(), dataReftableFolder(), QFileInfo(m_configPath).absolutePath()})
        removeStaleSaveFiles(folder);

    prepareFirstFrame();
    prepareFontsAhead();

    setUpWindow();
    // What needs no text first, while the fonts are read: the buttons and the window's shape. The
    // first frame shows the system information page; the other pages are made after it. The page lies
    // below the buttons, as if made before them.
    createButtons();
    shapeWindow();
    waitForFontConfiguration();
    m_sysInfo = new CDlgSysInfo(m_settings.productInfo, m_settings.companyInfo, this, this);
    m_sysInfo->setGeometry(kPageRect);
    m_sysInfo->lower();
    m_buttons.value(1000)->setCheck(true);
    showPage(1000);
    m_initialised = true;
    m_startupPending = true;
    return true;
}

void COlvixDlg::waitForFirstFrame() {
    if (!isVisible())
        return;
    if (!m_firstFramePainted) {
        // Paints and the window system's events go on; clicks and keys wait, as during a logger operation.
        QEventLoop loop;
        m_firstFrameLoop = &loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit); // a window never exposed does not hold it
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_firstFrameLoop = nullptr;
    }
    // The frame is on the screen before the rest of the window is built: the display server draws it
    // while the program waits, instead of sharing the processor with the building of the pages.
    waitForDisplayServer();
    // The hidden pages' pictures are decoded beside that work; each page takes its own when it is first
    // shown.
    if (m_firstFramePainted)
        decodeBitmapsAhead({172, 159, Bitmap::kHistoryBackgroundBitmap});
}

void COlvixDlg::runStartupDownload() {
    waitForFirstFrame();
    // The icon is made after the first frame, which does not show it; the window and every box from now
    // on carry it.
    setProgramIcon();
    createPages();
    int shown = 1000;
    for (int id = 1000; id <= 1004; ++id) {
        if (m_buttons.value(id)->getCheck())
            shown = id;
    }
    showPage(shown);
    startArchive();

    if (!m_parameters->referenceTableError().isEmpty()) {
        const QString message = QStringLiteral("The reference tables are missing or damaged, so no temperature "
                                               "can be shown:\n%1")
                                    .arg(m_parameters->referenceTableError());
        std::fprintf(stderr, "Olvix: %s\n", qPrintable(message));
        ProgramMessageBox::error(this, message);
    }
    m_startupResult = downloadLog();
    // A logger that is there but cannot be opened or read is told about once the window is up.
    const QString error = downloadErrorText(m_startupResult, true);
    if (!error.isEmpty()) {
        if (isVisible())
            QTimer::singleShot(0, this, [this, error] { ProgramMessageBox::error(this, error); });
        else
            m_startupError = error;
    }
    m_statistics->RescanHistory();
    // What waited for the start-up (device changes, the pages' logger requests, a close) follows it.
    m_startupPending = false;
    if (!m_waitingForLogger.isEmpty() || m_closeWhenIdle)
        QTimer::singleShot(0, this, [this] { runWaitingActions(); });
}

void COlvixDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_startupError.isEmpty()) {
        QTimer::singleShot(0, this, [this, text = m_startupError] { ProgramMessageBox::error(this, text); });
        m_startupError.clear();
    }
    if (!m_archiveSettingError.isEmpty()) {
        QTimer::singleShot(0, this, [this, text = m_archiveSettingError] { ProgramMessageBox::error(this, text); });
        m_archiveSettingError.clear();
    }
}

void COlvixDlg::startArchive() {
    ArchiveSetting setting;
    QString error;
    if (!readArchiveSetting(m_configPath, setting, &error)) {
        m_archiveSettingError = QStringLiteral("Downloads are not archived: the archive setting in %1 is refused:\n%2")
                                    .arg(QDir::toNativeSeparators(m_configPath), error);
        std::fprintf(stderr, "Olvix: %s\n", qPrintable(m_archiveSettingError));
        if (isVisible()) {
            QTimer::singleShot(0, this, [this, text = m_archiveSettingError] { ProgramMessageBox::error(this, text); });
            m_archiveSettingError.clear();
        }
        return;
    }
    if (setting.connection.isEmpty())
        return;
    m_statistics->setArchive(setting.connection);
    m_archivePush =
        std::make_unique<ArchivePushThread>(setting.connection, dataRoot(), m_parameters->referenceTables());
    connect(m_archivePush.get(), &ArchivePushThread::reported, this,
            [this](int, const QString& pushError) { showArchiveWaiting(pushError); });
    showArchiveWaiting(QString());
    // What waits from before this start goes first.
    m_archivePush->wake();
}

void COlvixDlg::queueForArchive(const QString& savedPath) {
    if (!m_archivePush)
        return;
    QString error;
    if (!ArchiveOutbox(dataRoot()).enqueue(savedPath, &error))
        ProgramMessageBox::error(
            this,
            QStringLiteral("The download is not queued for the archive: it could not be written to the outbox.\n%1")
                .arg(error));
    showArchiveWaiting(QString());
    m_archivePush->wake();
}

void COlvixDlg::showArchiveWaiting(const QString& error) {
    if (m_sysInfo != nullptr && m_archivePush)
        m_sysInfo->SetArchiveWaiting(ArchiveOutbox(dataRoot()).waitingCount(), error);
}

void COlvixDlg::setUpWindow() {
    setGeometry(0, 0, 1024, 768);
    setFixedSize(1024, 768);
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
    connect(f8, &QShortcut::activated, this, [this] {
        if (m_simulator != nullptr)
            m_simulator->toggle();
    });
    // Help from every page, as the Help button of the system information page opens it.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] {
        if (m_sysInfo != nullptr)
            m_sysInfo->OpenHelpFolder();
    });
}

void COlvixDlg::shapeWindow() {
    // Taken as an image, which becomes the picture the window paints: the window keeps one copy of its
    // background, and the start makes no other.
    QImage shape = loadBitmapImage(129);
    if (!shape.isNull()) {
        if (shape.size() != QSize(1024, 768))
            shape = shape.scaled(1024, 768);
        setMask(windowRegionFromBitmap(shape));
        // An opaque window (X11) is cut to the region and never shows the black outside: it paints the
        // picture as it is. A translucent one has the outside made transparent, where it lies.
        if (testAttribute(Qt::WA_TranslucentBackground))
            shape = windowPictureFromBitmap(std::move(shape));
        m_background = QPixmap::fromImage(std::move(shape));
    }
}

void COlvixDlg::createPages() {
    m_parameters = new CDlgParameters(m_settings.checkWpEnable, this, m_programDirectory);
    m_parameters->setHost(
        {this, &m_log->image, m_calibrated.get(), [this](const QString& path) { return loadTemplateFile(path); }});
    // A limit moved on the parameter page shows in the chart, the table and the summary texts; a burst
    // of steps (a held arrow) is taken in once.
    m_viewRefresh.setSingleShot(true);
    m_viewRefresh.setInterval(0);
    connect(&m_viewRefresh, &QTimer::timeout, this, &COlvixDlg::refreshViews);
    connect(m_parameters, &CDlgParameters::limitsChanged, &m_viewRefresh, qOverload<>(&QTimer::start));
    m_graph = new CDlgGraph(this);
    m_graph->SetDownload(&m_log->image);
    // The chart page has a menu of its own; the About entry stays on it.
    m_aboutAction = new QAction(CAboutDlg::menuEntryText(), this);
    connect(m_aboutAction, &QAction::triggered, this, &COlvixDlg::showAbout);
    m_graph->addAction(m_aboutAction);
    m_table = new CDlgTable(this, QDateTime::currentDateTime());
    m_statistics = new CDlgStatistics(
        this, [this](const QString& path) { loadLogFile(path); }, this);
    m_pdf = new CDlgPdf(this);
    m_excel = new CDlgExcel(this);
    for (QWidget* page :
         {static_cast<QWidget*>(m_sysInfo), static_cast<QWidget*>(m_parameters), static_cast<QWidget*>(m_graph),
          static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_statistics), static_cast<QWidget*>(m_pdf),
          static_cast<QWidget*>(m_excel)}) {
        page->setGeometry(kPageRect);
        page->show();
    }
    // The report pages hold their destinations and are never shown.
    m_pdf->hide();
    m_excel->hide();
    const ReportSource source{m_log.get(), &m_summary, &m_parameters->state(), m_graph, m_table, {}, dataFolder()};
    m_pdf->setSource(source);
    m_excel->setSource(source);
    m_pdf->ResetDestination(m_parameters->state().serialNumberText);
    m_excel->ResetDestination(m_parameters->state().serialNumberText);
    m_popup = new CPopupDlg(this);
}

void COlvixDlg::createButtons() {
    for (const ButtonDef& def : kButtons) {
        auto* button = new CxSkinButton(def.kind, this);
        button->setObjectName(QString::number(def.id));
        button->setGroupStart(def.groupStart);
        button->applySkin(loadBitmap(def.normal), loadBitmap(def.down), loadBitmap(def.over), loadBitmap(def.disabled),
                          loadBitmap(def.focus), def.shiftText);
        const QString name = QString::fromLatin1(def.name);
        const QKeySequence key(def.key);
        button->setShortcut(key);
        button->setTooltipText(QStringLiteral("%1 (%2)").arg(name, key.toString(QKeySequence::NativeText)));
        button->setAccessibleName(name);
        button->setGeometry(def.rect);
        // Picture buttons of a mouse-driven window: they take no focus, so the focus that leaves a hidden
        // page never lands on one and shows its focus picture (the checked look) beside the checked one.
        button->setFocusPolicy(Qt::NoFocus);
        button->raise();
        m_buttons.insert(def.id, button);
    }
    for (int id = 1000; id <= 1004; ++id)
        connect(m_buttons.value(id), &CxSkinButton::clicked, this, [this, id] { showPage(id); });
    connect(m_buttons.value(1005), &CxSkinButton::clicked, this, &COlvixDlg::onSavePdf);
    connect(m_buttons.value(1006), &CxSkinButton::clicked, this, &COlvixDlg::onSaveExcel);
    connect(m_buttons.value(1008), &CxSkinButton::clicked, this, &QWidget::close);
    connect(m_buttons.value(1063), &CxSkinButton::clicked, this, &QWidget::showMinimized);
}

QWidget* COlvixDlg::visiblePage() const {
    for (QWidget* page :
         {static_cast<QWidget*>(m_sysInfo), static_cast<QWidget*>(m_parameters), static_cast<QWidget*>(m_graph),
          static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_statistics), static_cast<QWidget*>(m_pdf),
          static_cast<QWidget*>(m_excel)}) {
        if (page != nullptr && page->isVisibleTo(const_cast<COlvixDlg*>(this)))
            return page;
    }
    return nullptr;
}

void COlvixDlg::showPage(int buttonId) {
    QWidget* pages[] = {m_sysInfo, m_parameters, m_graph, m_table, m_statistics, m_pdf, m_excel};
    const int chosen = buttonId - 1000;
    for (int i = 0; i < 7; ++i) {
        if (pages[i] != nullptr)
            pages[i]->setVisible(i == chosen);
    }
    // The keyboard follows the page: the focus goes to the shown page's first control that Tab reaches,
    // never stays on a hidden one. The page is named as its button, so that a screen reader says which
    // page the focus is on.
    if (chosen >= 0 && chosen < 5 && pages[chosen] != nullptr) {
        pages[chosen]->setAccessibleName(QString::fromLatin1(kButtons[chosen].name));
        focusFirstControl(pages[chosen]);
    }
    if (buttonId == 1004)
        m_statistics->RescanHistory();
}

// ---- reports ---------------------------------------------------------------------------------------

void COlvixDlg::onSavePdf() {
    saveReport(m_pdf, QStringLiteral("pdf"), QStringLiteral("PDF(*.pdf)"), QStringLiteral("Save PDF"));
}

void COlvixDlg::onSaveExcel() {
    saveReport(m_excel, QStringLiteral("xls"), QStringLiteral("Workbooks files(*.xls)"), QStringLiteral("Save Excel"));
}

void COlvixDlg::saveReport(ReportPage* page, const QString& extension, const QString& filter,
                           const QString& confirmText) {
    m_popup->savePath = page->destinationPath;
    m_popup->defaultExtension = extension;
    m_popup->fileFilter = filter;
    m_popup->confirmText = confirmText;
    if (m_popup->exec() != QDialog::Accepted)
        return;
    page->destinationPath = m_popup->savePath;
    page->SaveReport();
}

// ---- download session ------------------------------------------------------------------------

LoggerWorker::Result COlvixDlg::runLoggerOperation(LoggerWorker::Operation operation, const LoggerImage& image) {
    const LoggerWorker::Result result = m_worker->run(operation, image);
    // After the handler that asked for this operation has finished; the start-up download's wait for the
    // end of the start-up.
    if ((!m_waitingForLogger.isEmpty() || m_closeWhenIdle) && !m_startupPending)
        QTimer::singleShot(0, this, [this] { runWaitingActions(); });
    return result;
}

void COlvixDlg::runWaitingActions() {
    const QList<std::function<void()>> waiting = std::exchange(m_waitingForLogger, {});
    for (const std::function<void()>& action : waiting)
        action();
    if (std::exchange(m_closeWhenIdle, false))
        close();
}

QString COlvixDlg::downloadErrorText(std::uint32_t result, bool atStartup) const {
    if (result == 0)
        return QString();
    if (result == kCannotOpen) {
        // At start-up no logger is the usual case; only one that is there and cannot be opened counts.
        if (atStartup && !m_loggerFound)
            return QString();
        return LoggerWorker::openErrorText(m_openResult);
    }
    return LoggerWorker::readErrorText(result);
}

std::uint32_t COlvixDlg::downloadLog() {
    // The blocks are read into a copy: a download that breaks off part-way leaves the current log,
    // the views and the Data folder as they were.
    const LoggerWorker::Result reading = runLoggerOperation(LoggerWorker::Download, m_log->image);
    m_openResult = reading.openResult;
    m_loggerFound = reading.loggerFound;
    if (reading.openResult != 0) {
        m_connection.deviceConnected = false;
        m_sysInfo->UpdateResetButton(false, m_parameters->state().serialNumber);
        return kCannotOpen;
    }
    m_connection.deviceConnected = true;
    if (reading.result != 0) {
        m_sysInfo->UpdateResetButton(true, m_parameters->state().serialNumber);
        return reading.result;
    }
    m_log->image = reading.image;
    m_loggerImage = std::make_unique<LoggerImage>(reading.image);

    m_parameters->ShowParameters(m_log->image, *m_calibrated, m_connection.deviceConnected);
    m_sysInfo->UpdateResetButton(m_connection.deviceConnected, m_parameters->state().serialNumber);

    QString saveError;
    const QString serialText = m_parameters->state().serialNumberText;
    const QString saved = saveDownload(m_log->image, serialText, &saveError);
    if (!saved.isEmpty()) {
        m_lastSavedFile = saved;
        ++m_savedFileCount;
    }
    const QString dumpError = refreshFromImage();
    // The record of the save (or of its failure) is synced before the user is told the download is done.
    QString auditError;
    if (!saved.isEmpty()) {
        const QString check = !m_summary.temperaturesTrusted ? QStringLiteral("unknown")
                              : m_summary.checkPassed        ? QStringLiteral("PASS")
                                                             : QStringLiteral("FAIL");
        auditError = auditDownloadSaved(saved, m_log->image, serialText, m_summary.dataPoints, check);
    } else if (!saveError.isEmpty()) {
        auditError = auditFailed(QStringLiteral("download save"), saveError);
    }
    // The download is shown all the same; the user must know what of it is kept and what is not.
    if (!saveError.isEmpty()) {
        QString text = QStringLiteral("The download could not be saved:\n%1").arg(saveError);
        if (!dumpError.isEmpty())
            text += QStringLiteral("\nThe calibration table could not be saved either:\n%1").arg(dumpError);
        ProgramMessageBox::error(this, text);
    } else if (!dumpError.isEmpty()) {
        const QString kept = saved.isEmpty()
                                 ? QStringLiteral("The download was shown")
                                 : QStringLiteral("The download was saved as %1").arg(QDir::toNativeSeparators(saved));
        ProgramMessageBox::error(
            this, QStringLiteral("%1, but the calibration table could not be saved:\n%2").arg(kept, dumpError));
    }
    tellUnrecorded(QStringLiteral("The download"), auditError);
    if (!saved.isEmpty())
        queueForArchive(saved);
    return 0;
}

QString COlvixDlg::refreshFromImage() {
    LogData& log = *m_log;
    log.parameters = decodeLoggerParameters(log.image);
    log.transport = decodeTransportInfo(log.image);
    const QString dumpError = calibrate(log.parameters.standardSampleValue, log.parameters.sensorSampleValue,
                                        m_parameters->referenceTables(), *m_calibrated);
    checkLimitsFitTable(log.parameters.lowerLimitCode, log.parameters.upperLimitCode, *m_calibrated);
    m_parameters->ShowLimits(log.image, *m_calibrated);
    unpackSampleArea(log.image, log.codes);
    refreshViews();

    const ParameterState& state = m_parameters->state();
    m_pdf->ResetDestination(state.serialNumberText);
    m_excel->ResetDestination(state.serialNumberText);

    m_parameters->DecodeProductList(log.image);
    update();
    // Tables that cannot hold this logger convert nothing; the user learns why.
    if (!m_calibrated->unfit.isEmpty())
        ProgramMessageBox::error(
            this,
            QStringLiteral("No temperature, limit or check result of this log is shown: %1.").arg(m_calibrated->unfit));
    return dumpError;
}

void COlvixDlg::refreshViews() {
    m_viewRefresh.stop();
    LogData& log = *m_log;
    const ParameterState& state = m_parameters->state();
    buildSampleList(log.codes, state.lowerLimit, state.upperLimit, *m_calibrated, log.samples);
    m_summary = ComputeLogSummary(log, *m_calibrated);
    // Limits that are not known (NaN) draw no limit line.
    const std::optional<double> lowerLimit = state.limitsKnown ? std::optional(state.lowerLimit) : std::nullopt;
    const std::optional<double> upperLimit = state.limitsKnown ? std::optional(state.upperLimit) : std::nullopt;
    const double noLimit = std::numeric_limits<double>::quiet_NaN();
    m_graph->ResetChartView(log.samples, log.parameters, m_summary, lowerLimit.value_or(noLimit),
                            upperLimit.value_or(noLimit));

    m_table->SetLog(log.samples, log.parameters);
    m_table->FillTablePage();

    m_graph->SetSummaryTexts(FormatCheckResult(m_summary),
                             FormatDeviceInformation(log.parameters, state.serialNumberText, lowerLimit, upperLimit),
                             FormatLoggingSummary(m_summary));
}

void COlvixDlg::onLoggerArrival(const QString& devicePath) {
    if (!m_arrivals.contains(devicePath))
        m_arrivals.append(devicePath);
    if (m_inArrival)
        return; // its turn comes once the loggers before it are done
    m_inArrival = true;
    while (!m_arrivals.isEmpty()) {
        const QString arrived = m_arrivals.takeFirst();
        // One that was unplugged again before its turn (its device node is gone) is passed over
        // without a word; one that is there but cannot be opened is told about as ever.
        if (!QFileInfo::exists(arrived))
            continue;
        // The logger that arrived is the one to read, also when another one is plugged in already, and
        // no other one in its place should it go during the download.
        m_connection.devicePath = arrived;
        m_connection.closeLogger();
        // The page's texts are emptied while the logger is read; they come back from the download,
        // or from before it when the download does not get through.
        const ParameterState before = m_parameters->state();
        m_parameters->ClearPageFields();
        update();

        // The notice shows the blocks as they come in and stays until the download has ended; then it
        // closes by itself once its time has passed.
        SelfClosingMessageBox notice(QMessageBox::Information, QStringLiteral("Data reading"),
                                     QStringLiteral("Detection of device insertion, data reading..."), noticeTimeout(),
                                     this);
        notice.setProgress(0, kDownloadReads);
        connect(m_worker.get(), &LoggerWorker::blocksRead, &notice,
                [&notice](int count) { notice.setProgress(count, kDownloadReads); });
        notice.setHeldOpen(true);
        notice.showModal();
        m_connection.keepToDevicePath = true;
        const std::uint32_t result = downloadLog();
        m_connection.keepToDevicePath = false;
        notice.setHeldOpen(false);
        notice.waitUntilClosed();

        if (result != 0) {
            m_parameters->state() = before;
            m_parameters->UpdateData(false);
            ProgramMessageBox::error(this, downloadErrorText(result, false));
        } else {
            SelfClosingMessageBox::run(this, QMessageBox::Information, QStringLiteral("Data read completed"),
                                       QStringLiteral("Detection of device insertion, Data read completed"),
                                       noticeTimeout());
        }
        m_statistics->RescanHistory();
    }
    m_inArrival = false;
}

void COlvixDlg::onLoggerRemoval() {
    m_connection.deviceConnected = false;
    m_parameters->ApplyWriteProtection(false, 0); // without a logger the flag plays no part
    m_sysInfo->UpdateResetButton(false, m_parameters->state().serialNumber);
}

void COlvixDlg::onWriteParameters() {
    const LoggerWorker::Result write = runLoggerOperation(LoggerWorker::WriteSettings, m_log->image);
    const std::uint32_t result = write.openResult != 0 ? kCannotOpen : write.result;
    const QString serialText = m_parameters->state().serialNumberText;
    QString auditError;
    if (result == 0) {
        auditError = auditRecord(kAuditSettingsWritten,
                                 QJsonObject{{QStringLiteral("serial"), serialText},
                                             {QStringLiteral("changes"),
                                              settingsChanges(m_loggerImage.get(), m_log->image, *m_calibrated)}});
        // The logger now holds the settings area (0x3A00 to the end) that was sent.
        if (!m_loggerImage)
            m_loggerImage = std::make_unique<LoggerImage>(m_log->image);
        else
            std::copy(m_log->image.bytes.begin() + ImageLayout::kSettingsArea, m_log->image.bytes.end(),
                      m_loggerImage->bytes.begin() + ImageLayout::kSettingsArea);
    } else if (result == DeviceError::kNotStored) {
        auditError = auditFailed(QStringLiteral("settings write %1").arg(serialText).trimmed(),
                                 QStringLiteral("the logger took the settings but does not hold them: they read "
                                                "back different"));
        // The page shows what the logger holds, not what it was asked to keep.
        std::copy(write.image.bytes.begin() + ImageLayout::kSettingsArea, write.image.bytes.end(),
                  m_log->image.bytes.begin() + ImageLayout::kSettingsArea);
        if (m_loggerImage)
            std::copy(write.image.bytes.begin() + ImageLayout::kSettingsArea, write.image.bytes.end(),
                      m_loggerImage->bytes.begin() + ImageLayout::kSettingsArea);
        m_parameters->ShowParameters(m_log->image, *m_calibrated, m_connection.deviceConnected);
        m_parameters->DecodeProductList(m_log->image);
    } else {
        const QString why = write.openResult != 0
                                ? LoggerWorker::openErrorText(write.openResult)
                                : QStringLiteral("the logger did not take the settings (error %1)").arg(write.result);
        auditError = auditFailed(QStringLiteral("settings write %1").arg(serialText).trimmed(), why);
    }
    tellUnrecorded(QStringLiteral("The settings write"), auditError);
    QCoreApplication::postEvent(
        m_parameters, new UserMessageEvent(UserMessage::UM_WRITE_RESULT, result == 0 ? 1 : 0,
                                           result == DeviceError::kNotStored ? UserMessage::kWriteNotKept : 0));
}

void COlvixDlg::onClearDevice() {
    const LoggerWorker::Result clear = runLoggerOperation(LoggerWorker::Clear, m_log->image);
    const QString serialText = m_parameters->state().serialNumberText;
    if (clear.openResult != 0) {
        tellUnrecorded(QStringLiteral("The failed clear"),
                       auditFailed(QStringLiteral("logger clear %1").arg(serialText).trimmed(),
                                   LoggerWorker::openErrorText(clear.openResult)));
        ProgramMessageBox::warning(this, QStringLiteral("Please make sure device is connected correctly"));
        return;
    }
    if (clear.result == DeviceError::kNotStored) {
        // The logger took the clear but still holds data: the pages show what it holds.
        tellUnrecorded(QStringLiteral("The failed clear"),
                       auditFailed(QStringLiteral("logger clear %1").arg(serialText).trimmed(),
                                   QStringLiteral("the logger took the clear but is not empty when read again")));
        m_loggerImage = std::make_unique<LoggerImage>(clear.image);
        m_log->image = clear.image;
        m_parameters->ShowParameters(m_log->image, *m_calibrated, m_connection.deviceConnected);
        m_sysInfo->UpdateResetButton(m_connection.deviceConnected, m_parameters->state().serialNumber);
        tellUnsavedCalibration(this, refreshFromImage());
        ProgramMessageBox::error(this, QStringLiteral("The device was not emptied: read again, it still holds its "
                                                      "data. The pages show what it holds."));
        return;
    }
    // The clear works on a copy (the worker's): one that stops part-way leaves the current log as it was.
    if (clear.result != 0) {
        tellUnrecorded(QStringLiteral("The failed clear"),
                       auditFailed(QStringLiteral("logger clear %1").arg(serialText).trimmed(),
                                   QStringLiteral("the logger stopped part-way (error %1)").arg(clear.result)));
        ProgramMessageBox::error(this, QStringLiteral("The device was not emptied. Please make sure device is "
                                                      "connected correctly and try again."));
        return;
    }
    // The readings the logger held, as last read from it (null when it was not read in this session).
    QJsonObject facts{{QStringLiteral("serial"), serialText},
                      {QStringLiteral("readingsBefore"),
                       m_loggerImage ? QJsonValue(countSamples(*m_loggerImage)) : QJsonValue(QJsonValue::Null)}};
    const QString auditError = auditRecord(kAuditLoggerCleared, facts);
    m_loggerImage = std::make_unique<LoggerImage>(clear.image);
    // The pages show the logger as it is now: no readings, no shipment information, the settings it
    // keeps. Nothing is saved: the Data folder keeps the downloads made before.
    m_log->image = clear.image;
    m_parameters->ShowParameters(m_log->image, *m_calibrated, m_connection.deviceConnected);
    m_sysInfo->UpdateResetButton(m_connection.deviceConnected, m_parameters->state().serialNumber);
    tellUnsavedCalibration(this, refreshFromImage());
    tellUnrecorded(QStringLiteral("The clear"), auditError);
    ProgramMessageBox::info(this, QStringLiteral("Empty All Data Success"));
}

bool COlvixDlg::readWholeDownload(const QString& path, LoggerImage& image) {
    qint64 size = -1;
    const BinFileRead result = readBinFile(path, image, &size);
    if (result == BinFileRead::WrongSize)
        ProgramMessageBox::error(this, QStringLiteral("%1 is not a complete download: it holds %2 bytes, not %3.")
                                           .arg(QDir::toNativeSeparators(path))
                                           .arg(size)
                                           .arg(kImageSize));
    return result == BinFileRead::Complete;
}

void COlvixDlg::loadLogFile(const QString& path) {
    if (!readWholeDownload(path, m_log->image))
        return;
    m_parameters->ShowParameters(m_log->image, *m_calibrated, m_connection.deviceConnected);
    tellUnsavedCalibration(this, refreshFromImage());
}

bool COlvixDlg::loadTemplateFile(const QString& pathWithoutExtension) {
    // The template is read beside the current download, which stays whole: only the shipment
    // information goes to the parameter page, and a Write stores the page over the settings area.
    auto image = std::make_unique<LoggerImage>();
    if (!readWholeDownload(pathWithoutExtension + QStringLiteral(".bin"), *image))
        return false;
    m_parameters->ShowTransportInfo(*image);
    m_parameters->DecodeProductList(*image);
    update();
    const QString path = QFileInfo(pathWithoutExtension + QStringLiteral(".bin")).absoluteFilePath();
    tellUnrecorded(QStringLiteral("The template"),
                   auditRecord(kAuditTemplateLoaded, QJsonObject{{QStringLiteral("file"), path},
                                                                 {QStringLiteral("sha256"), downloadSha256(*image)}}));
    return true;
}

void COlvixDlg::tellUnrecorded(const QString& what, const QString& auditError) {
    if (auditError.isEmpty())
        return;
    ProgramMessageBox::error(
        this,
        QStringLiteral("%1 is not in the audit trail: its record could not be written.\n%2").arg(what, auditError));
}

void COlvixDlg::onDeviceChanged(const DeviceChangeEvent& event) {
    if (m_worker->isBusy() || m_startupPending) {
        // The connection belongs to the worker's thread until the operation has ended.
        m_waitingForLogger.append([this, event] { onDeviceChanged(event); });
        return;
    }
    // A logger that goes before its download has begun is not waited for.
    if (event.action == QLatin1String("remove")) {
        m_arrivals.removeIf([&event](const QString& path) { return removalNameMatches(event.devicePath, path); });
    }
    switch (m_connection.onDeviceChange(event)) {
    case DeviceChange::LoggerArrival:
        onLoggerArrival(event.devicePath);
        break;
    case DeviceChange::LoggerRemoval:
        onLoggerRemoval();
        break;
    case DeviceChange::None:
        break;
    }
}

// ---- window --------------------------------------------------------------------------------------

bool COlvixDlg::event(QEvent* event) {
    const auto type = event->type();
    if ((type == UserMessage::UM_WRITE_PARAMETERS || type == UserMessage::UM_CLEAR_DEVICE) &&
        (m_worker->isBusy() || m_startupPending)) {
        // One logger operation at a time: this one follows when the running one has ended.
        m_waitingForLogger.append(
            [this, type] { QCoreApplication::postEvent(this, new UserMessageEvent(QEvent::Type(type))); });
        return true;
    }
    if (type == UserMessage::UM_WRITE_PARAMETERS) {
        onWriteParameters();
        return true;
    }
    if (type == UserMessage::UM_SHOW_LOADED_LOG) {
        m_buttons.value(1002)->setCheck(true);
        m_buttons.value(1004)->setCheck(false);
        showPage(1002);
        return true;
    }
    if (type == UserMessage::UM_CLEAR_DEVICE) {
        onClearDevice();
        return true;
    }
    return QWidget::event(event);
}

void COlvixDlg::paintEvent(QPaintEvent*) {
    if (!m_firstFramePainted && m_initialised) {
        m_firstFramePainted = true;
        // The start-up goes on once this frame has reached the screen.
        if (m_firstFrameLoop != nullptr)
            QTimer::singleShot(0, m_firstFrameLoop, &QEventLoop::quit);
    }
    QPainter painter(this);
    if (m_background.isNull()) {
        painter.fillRect(rect(), QColor(20, 34, 56));
        return;
    }
    if (m_scaledBackground.size() != size())
        m_scaledBackground = m_background.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The picture's transparent outside replaces what the window held there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, m_scaledBackground);
}

void COlvixDlg::mousePressEvent(QMouseEvent* event) {
    // The whole background is a caption: pressing anywhere on it drags the window.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void COlvixDlg::contextMenuEvent(QContextMenuEvent* event) {
    // A frameless window has no system menu: the About entry is offered here.
    QMenu menu(this);
    menu.addAction(m_aboutAction);
    menu.exec(event->globalPos());
}

void COlvixDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

void COlvixDlg::closeEvent(QCloseEvent* event) {
    if (m_worker->isBusy() || m_startupPending) {
        // A request to close while the logger is being read or written: the window closes after it.
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    OnDestroy();
    QWidget::closeEvent(event);
}

void COlvixDlg::OnDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    // A push that hangs on the server is left behind, never waited for.
    m_archivePush.reset();
    m_connection.closeLogger();
    if (m_connection.notifier() != nullptr)
        disconnect(m_connection.notifier(), nullptr, this, nullptr);
    m_connection.notificationHandle.reset();
    m_marker.release();
    QString error;
    if (!m_settings.saveSettings(m_configPath, &error))
        std::fprintf(stderr, "Olvix: the settings could not be saved: %s\n", qPrintable(error));
}
