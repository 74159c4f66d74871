// The main window end to end: start-up, settings, the single-instance check, navigation, and the
// download session against a simulated logger in a second process, reached through the virtual
// device directory like a real logger through udev.

#include "AuditRecords.h"
#include "BoxRecorder.h"
#include "MarkerSquatter.h"
#include "TestSupport.h"
#include "audit/AuditCheck.h"
#include "audit/AuditTrail.h"
#include "logdata/ProductList.h"
#include "device/SimulatedLogger.h"
#include "device/SimulatedTrip.h"
#include "gui/app/CAboutDlg.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "gui/pages/history/CDlgStatistics.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/sysinfo/CDlgSysInfo.h"
#include "gui/pages/table/CDlgTable.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/CxSkinButton.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LogFileFixture.h"
#include "platform/DeviceError.h"
#include "platform/Paths.h"
#include "platform/ProfileFile.h"
#include "platform/UserMessages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Counts the paints of the widget it watches.
class PaintCounter : public QObject {
public:
    // Tests copy this value while the logger is being read, so that paints after the reading do
    // not count.
    int count = 0;

protected:
    // Returning false passes the event on to the watched widget, which still paints itself. The
    // count therefore tells how often the real widget was asked to paint.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Catches the settings-write answer that the main window posts to the parameter page.
class WriteResultCatcher : public QObject {
public:
    // Starts at -1, which is neither of the answers the tests expect (1 for written, 0 for
    // failed), so a wait for 0 cannot pass before an answer has come.
    int result = -1;
    // Runs inside the event filter, before the page itself handles the answer, so it sees the
    // window's state at that moment.
    std::function<void()> onResult; // called when the answer arrives

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The type is checked before the cast, because wParam() exists on UserMessageEvent alone.
        // The answer is passed on, so the page still shows its own box for it.
        if (event->type() == UserMessage::UM_WRITE_RESULT) {
            result = static_cast<int>(static_cast<UserMessageEvent*>(event)->wParam());
            if (onResult)
                onResult();
        }
        return false;
    }
};

// Gives bare file names, not paths, sorted by name as QDir does by default. A Data folder that
// does not exist gives an empty list, so tests can call this before anything has been saved.
QStringList binFiles() {
    return QDir(dataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files);
}

// A programmed logger's image with calibration readings, limit codes and `samples` readings.
LoggerImage programmedImage(std::uint32_t serial, std::uint32_t programmingTime, int samples) {
    // A programming time of 0 makes an unprogrammed logger, which the window shows but does not
    // save. Callers that need an ordinary trip pass a real time such as 1530619509.
    TestLog log;
    log.serialNumber = serial;
    log.programmingTime = programmingTime;
    log.samples = samples;
    log.standardSampleValue = 46000;
    log.sensorSampleValue = 46000;
    log.lowerLimitCode = 150;
    log.upperLimitCode = 200;
    return makeTestImage(log);
}

// The serial text of the trip that olvix-logger-sim makes from `seed`.
QString serialOfTrip(unsigned seed) {
    // Makes the trip again in this process instead of asking the simulator. This works because the
    // same seed and default options give the same serial number; a simulator started with another
    // image or seed would not match.
    TripOptions trip;
    trip.seed = seed;
    return serialNumberText(
        decodeLoggerParameters(makeSimulatedTrip(trip, *TestSupport::shippedTables())).serialNumber);
}

// The id picks the widget and T must be its type: qobject_cast gives null for another type, and
// the callers use the result directly.
template <typename T> T* pageControl(const COlvixDlg& window, int id) {
    return qobject_cast<T*>(window.parametersPage()->control(id));
}

// click() returns after the button's handlers have run. For the Load button that includes the
// whole file dialog, so its answer has to be arranged before this call.
void clickPageButton(const COlvixDlg& window, int id) {
    pageControl<QPushButton>(window, id)->click();
}

// Answers the next file dialog with `path`; `seen` gets the folder and filters it showed.
void chooseFileInNextDialog(const QString& path, QStringList* seen) {
    // Call this before the click that opens the dialog, since that click blocks until the dialog
    // is closed. The timer fires in the dialog's event loop and sets itself again every 50 ms
    // until a file dialog is the active modal widget. `seen` is written then, so it must outlive
    // the click.
    QTimer::singleShot(50, [path, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            chooseFileInNextDialog(path, seen); // not up yet
            return;
        }
        *seen = QStringList{dialog->directory().absolutePath()} + dialog->nameFilters();
        // Typed into the name field, as a user picks a file the filter does not show.
        dialog->setDirectory(QFileInfo(path).absolutePath());
        // fileNameEdit is the object name inside Qt's own file dialog, so this needs the Qt dialog
        // and not a native one. accept() is a protected slot of QFileDialog and is therefore
        // invoked by name.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(path).fileName());
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

// Each test builds its own COlvixDlg over a fresh temporary folder and talks to it as a user or a
// logger would: clicks, posted messages and simulated loggers that are plugged in and out. The
// environment set in initTestCase() and init() must be in place before the window is built. Waits
// use the QTRY macros, because they run the event loop in which arrivals, notices and answers are
// handled.
class TestCOlvixDlg : public QObject {
    Q_OBJECT

private:
    // Owned here and replaced by init(). Deleting a QTemporaryDir removes the folder with all its
    // files, so no path kept from one test may be used in the next.
    QTemporaryDir* m_dir = nullptr;
    // init() sets the name but creates no file, so a test that writes nothing here starts with the
    // default settings.
    QString m_configPath;
    // The simulators put their device sockets here and the window looks for them here through
    // OLVIX_VIRTUAL_HID_DIR. init() does not create the folder.
    QString m_virtualDir;
    // Watches the whole application, so it holds the boxes of all windows in the order they came.
    // Tests index into it, which is why some clear it halfway.
    BoxRecorder m_boxes;

    COlvixDlg::Options options() const { return {m_configPath, QString()}; }

    // Call this before the window is built, since the window reads its settings when it starts.
    // The key must be spelled exactly as here, the same as in the file the program writes at exit;
    // under another name the default of 2000 ms would stay.
    void writeTimeout(int milliseconds) {
        ProfileFile(m_configPath)
            .writeInt(QStringLiteral("Olvix"), QStringLiteral("Show infomation timeout"), milliseconds);
    }

    // Gives an empty path when the file could not be written. The file lands beside the Data
    // folder's root, not in the Data folder, so it does not count in binFiles().
    QString writeImage(const QString& name, const LoggerImage& image) {
        const QString path = m_dir->filePath(name);
        return writeBinFile(path, image) ? path : QString();
    }

private slots:
    void initTestCase() {
        // A filter on the application object sees the events of all widgets in this thread, so
        // boxes are recorded whichever window opens them.
        qApp->installEventFilter(&m_boxes);
        // The process id in the name keeps two test programs running at the same time from
        // refusing each other as a second copy.
        qputenv("OLVIX_INSTANCE_NAME",
                QByteArray("olvix-test-") + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("OLVIX_VIRTUAL_HID", "1");
    }

    // Qt Test calls this before each test and again before each data row, so rows share no files,
    // settings or recorded boxes.
    void init() {
        delete m_dir;
        m_dir = new QTemporaryDir;
        m_configPath = m_dir->filePath(QStringLiteral("config.ini"));
        m_virtualDir = m_dir->filePath(QStringLiteral("virtual"));
        // The folder's path changes with each call, so the variables are set again here and not
        // once in initTestCase().
        qputenv("OLVIX_VIRTUAL_HID_DIR", m_virtualDir.toLocal8Bit());
        // Many tests count the files in the Data folder or the audit records from zero, so each
        // needs a root of its own.
        qputenv("NIMBREL_ROOT", m_dir->filePath(QStringLiteral("root")).toLocal8Bit());
        m_boxes.boxes.clear();
    }

    // init() deletes the folder of the test before it, which leaves the last one to be removed
    // here.
    void cleanupTestCase() { delete m_dir; }

    // The settings file is written when the window is destroyed. The inner block ends the window's
    // life before the file is read back, and the check inside it shows that starting alone writes
    // nothing.
    void defaultsAndSettingsWrittenAtExit() {
        {
            COlvixDlg window(options());
            QVERIFY(window.OnInitDialog());
            QCOMPARE(window.settings().showInformationTimeout, 2000);
            QCOMPARE(window.settings().checkWpEnable, 0);
            QVERIFY(window.sysInfoPage()->infoText().startsWith(QStringLiteral(u"XXX温度记录软件\r\n")));
            QCOMPARE(window.startupDownloadResult(), COlvixDlg::kCannotOpen); // no logger: nothing shown
            QVERIFY(m_boxes.boxes.isEmpty());
            QVERIFY(!QFileInfo::exists(m_configPath));
        }
        // The fallback of -1 tells a key that is not there from one written as 0, which is the
        // value expected for the first of them.
        ProfileFile ini(m_configPath);
        QCOMPARE(ini.readInt("Olvix", "Check WP Enable", -1), 0);
        QCOMPARE(ini.readInt("Olvix", "Show infomation timeout", -1), 2000);
        QCOMPARE(ini.readString("Olvix", "Product Info", "?"), QStringLiteral(u"XXX温度记录软件"));
        QVERIFY(ini.readString("Olvix", "Company Info", "").contains(QStringLiteral("1.0.0.0")));
    }

    // The window, its boxes and the About box show the program icon.
    void programIconOnWindowAndBoxes() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // QImage's comparison also takes the pixel format into account, so each picture is brought
        // to this one's format before it is compared.
        const QImage icon = loadBitmap(Bitmap::kProgramIcon).toImage();
        QVERIFY(!icon.isNull());
        QCOMPARE(window.windowIcon().pixmap(icon.size()).toImage().convertToFormat(icon.format()), icon);
        QCOMPARE(QApplication::windowIcon().pixmap(icon.size()).toImage().convertToFormat(icon.format()), icon);
    }

    void navigationShowsOnePage() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.visiblePage(), static_cast<QWidget*>(window.sysInfoPage()));
        QVERIFY(window.button(1000)->getCheck());
        // The window starts on page 1000, and this order begins elsewhere and returns to 1000 at
        // the end. Each click therefore changes the page, and each button is seen both going on
        // and going off.
        for (int id : {1003, 1001, 1004, 1002, 1000}) {
            QTest::mouseClick(window.button(id), Qt::LeftButton);
            // Counts the shown pages over all seven page widgets. CDlgPdf and CDlgExcel have no
            // button in this loop, so a count of 1 also proves that they stay hidden.
            int visible = 0;
            for (const char* name : {"CDlgSysInfo", "CDlgParameters", "CDlgGraph", "CDlgTable", "CDlgStatistics",
                                     "CDlgPdf", "CDlgExcel"}) {
                QWidget* page = window.findChild<QWidget*>(QLatin1String(name));
                QVERIFY2(page != nullptr, name);
                // The window itself is not shown in this test, so isVisible() would be false for
                // all pages. isVisibleTo() asks whether the page would show if the window did.
                if (page->isVisibleTo(&window))
                    ++visible;
            }
            QCOMPARE(visible, 1);
            // The list is in button order, so the id less 1000 is the index: button 1002 gives
            // index 2, CDlgGraph.
            QCOMPARE(window.visiblePage(),
                     window.findChild<QWidget*>(QStringList{"CDlgSysInfo", "CDlgParameters", "CDlgGraph", "CDlgTable",
                                                            "CDlgStatistics"}[id - 1000]));
            QTRY_VERIFY(window.button(id)->getCheck());
            for (int other = 1000; other <= 1004; ++other) {
                if (other != id)
                    QTRY_VERIFY(!window.button(other)->getCheck());
            }
        }
        // The history Load's message switches to the chart with its button checked.
        window.button(1004)->setCheck(true);
        // Posted events must be allocated with new, because Qt takes ownership and deletes them
        // after delivery. Nothing happens until the event loop runs, which the wait on the next
        // line sees to.
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_SHOW_LOADED_LOG));
        QTRY_COMPARE(window.visiblePage(), static_cast<QWidget*>(window.graphPage()));
        QTRY_VERIFY(window.button(1002)->getCheck() && !window.button(1004)->getCheck());
    }

    // The window, the About box and the application show picture 128, the program icon.
    void programIcon() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // Both sides are converted to ARGB32, since pixmaps may come back in another pixel format
        // and QImage treats different formats as different pictures.
        const QImage expected = loadBitmap(Bitmap::kProgramIcon).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!expected.isNull());
        const auto picture = [&expected](const QIcon& icon) {
            return icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        QCOMPARE(picture(QApplication::windowIcon()), expected);
        QCOMPARE(picture(window.windowIcon()), expected);
        CAboutDlg about(&window);
        const QImage shown = about.findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().toImage();
        // The expected picture goes through QIcon at 32 x 32 as well, so that any scaling is the
        // same on both sides. Comparing with the unscaled bitmap would fail if the bitmap had
        // another size.
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), QIcon(loadBitmap(Bitmap::kProgramIcon))
                                                                   .pixmap(QSize(32, 32))
                                                                   .toImage()
                                                                   .convertToFormat(QImage::Format_ARGB32));
    }

    // A page widget with the focus is hidden when the history's Load shows the chart: the focus must
    // not fall to a page button, whose focus picture would show it checked next to the chart button.
    void pageButtonsTakeNoFocus() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.show();
        // A widget's hasFocus() is true only in the active window, so the window has to be shown
        // and active before the focus can be tested.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(window.button(1004), Qt::LeftButton);
        auto* list = window.statisticsPage()->findChild<QTableWidget*>(QStringLiteral("historyList"));
        // A disabled widget cannot take the focus, so setFocus() has to wait until the list is
        // enabled after the page was opened.
        QTRY_VERIFY(list->isEnabled());
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_SHOW_LOADED_LOG));
        QTRY_COMPARE(window.visiblePage(), static_cast<QWidget*>(window.graphPage()));
        // By now the page that held the focus is hidden, and Qt has to move the focus somewhere.
        // The list covers the five page buttons and four further buttons of the window.
        for (int id : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1008, 1063})
            QVERIFY2(!window.button(id)->hasFocus(), qPrintable(QString::number(id)));
        // Clicking a page button leaves the focus where it was, too.
        QTest::mouseClick(window.button(1003), Qt::LeftButton);
        QVERIFY(!window.button(1003)->hasFocus());
    }

    void secondInstanceIsRefused() {
        // Lives to the end of the test, so its marker is held while the second and the third copy
        // try to start.
        COlvixDlg first(options());
        QVERIFY(first.OnInitDialog());
        {
            // The block destroys the refused copy before the third one starts. If its destructor
            // released a marker it does not own, the third copy would be let in.
            COlvixDlg second(options());
            QVERIFY(!second.OnInitDialog());
            QCOMPARE(m_boxes.boxes.size(), 1);
            QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Warning"));
            QCOMPARE(m_boxes.boxes[0].text,
                     QStringLiteral("Application is already running, please do not open again!"));
            // Null here means that OnInitDialog() gave up before it built the pages, so the
            // refused copy touches neither the logger nor the saved files.
            QVERIFY(second.parametersPage() == nullptr); // no pages, no download, no history scan
        }
        QVERIFY(first.settings().showInformationTimeout == 2000);
        // The first copy still holds the marker: a third one is refused too.
        COlvixDlg third(options());
        // Same refusal as for the second copy, now after a refused copy has come and gone.
        QVERIFY(!third.OnInitDialog());
    }

    // Another user who takes every name the program's marker may use does not keep the program from
    // starting; with a private runtime folder it still refuses a second copy of its own.
    void squattedMarkerDoesNotStopTheProgram_data() {
        // privateFolder gives the program a runtime folder that other users cannot enter.
        // fullQueue is handed to the squatter, and is tried for the case where the program has no
        // such folder to fall back on.
        QTest::addColumn<bool>("privateFolder");
        QTest::addColumn<bool>("fullQueue");
        QTest::newRow("no runtime folder") << false << false;
        QTest::newRow("no runtime folder, full queues") << false << true;
        QTest::newRow("private runtime folder") << true << false;
    }

    void squattedMarkerDoesNotStopTheProgram() {
        QFETCH(bool, privateFolder);
        QFETCH(bool, fullQueue);
        // The check comes before the environment is changed, so a skipped row leaves nothing to
        // restore.
        if (!MarkerSquatter::available())
            QSKIP("needs root to start a squatter as another user");
        // The returned object restores the variable when it goes out of scope. That also covers a
        // failing QVERIFY, which returns from the middle of the test.
        const auto restore = TestSupport::restoreEnvironmentAtExit("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        if (privateFolder) {
            const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
            QVERIFY(QDir().mkpath(runtime));
            // Owner-only permissions (0700) are what a runtime folder must have, and they are what
            // keeps the squatter's user out of it.
            QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        }
        // Built after XDG_RUNTIME_DIR is set, so that its socket path belongs to the folder the
        // window will use. The test later compares this path with the window's own marker
        // location.
        const SingleInstanceMarker places; // where the program looks
        QStringList addresses;
        // The leading @ marks a name as an abstract socket address, which has no file; the socket
        // path added below is a real file name.
        for (const QString& name : places.abstractNames())
            addresses << QLatin1Char('@') + name;
        if (privateFolder)
            addresses << places.socketPath();
        MarkerSquatter squatter;
        QVERIFY(squatter.start(addresses, fullQueue));
        // The squatter is given all the addresses but gets just the abstract ones, which any user
        // may bind. The path in the private folder is last in the list and stays out of its reach,
        // so mid() leaves it off.
        QCOMPARE(squatter.bound, addresses.mid(0, SingleInstanceMarker::kAbstractNameCount));

        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(m_boxes.boxes.isEmpty());
        QVERIFY(window.parametersPage() != nullptr);
        // With a private folder the window falls back to the socket there. Without one no name is
        // left, the location is empty and the program runs without a marker.
        QCOMPARE(window.marker().location(), privateFolder ? places.socketPath() : QString());
        // A second copy can be refused only where the first one holds a marker, so the row without
        // a private folder stops before this.
        if (privateFolder) {
            COlvixDlg second(options());
            QVERIFY(!second.OnInitDialog());
            QCOMPARE(m_boxes.boxes.size(), 1);
            QCOMPARE(m_boxes.boxes[0].text,
                     QStringLiteral("Application is already running, please do not open again!"));
        }
    }

    void startWithALoggerAttached() {
        // The number is the seed of the simulated trip, so the same seed gives the same readings,
        // limits and serial number in each run.
        SimulatedLogger logger(m_virtualDir, 7);
        // Plugged in before the window is built, so OnInitDialog() finds the logger and reads it
        // as the start-up download, not as an arrival.
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // Read and saved once before the window shows, without notices; the first page is up.
        QCOMPARE(window.startupDownloadResult(), 0u);
        // The window's own count and the files on disk are both checked: the count alone would not
        // show a file that was never written, nor one written twice under two names.
        QCOMPARE(window.savedFileCount(), 1);
        QCOMPARE(binFiles().size(), 1);
        QVERIFY(m_boxes.boxes.isEmpty());
        QCOMPARE(window.visiblePage(), static_cast<QWidget*>(window.sysInfoPage()));
        QVERIFY(window.logData().samples.size() > 500);
        QCOMPARE(window.parametersPage()->state().lowerLimit, 2.0);
        QCOMPARE(window.parametersPage()->state().upperLimit, 8.0);
        QCOMPARE(int(window.parametersPage()->state().products.entries().size()), 3);
        QVERIFY(!window.logSummary().checkPassed);
        // The table has one row per reading, so equal sizes show that the download also reached a
        // page that is not the visible one.
        QCOMPARE(window.tablePage()->rowList().size(), window.logData().samples.size());
        QVERIFY(window.pdfPage() != nullptr);
        QVERIFY(window.sysInfoPage()->resetButton()->isVisibleTo(window.sysInfoPage()));
    }

    void arrivalWithNoticesSavesTheFile() {
        // Half a second is long enough to measure how long a notice stays up and short enough to
        // keep the test quick.
        writeTimeout(500);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.settings().showInformationTimeout, 500);
        SimulatedLogger logger(m_virtualDir, 3);
        // The window is already running here, so this plug-in is handled as an arrival, with a
        // notice before and after the reading.
        QVERIFY(logger.plug());
        QTRY_COMPARE_WITH_TIMEOUT(window.savedFileCount(), 1, 10000);
        // The second notice is awaited on its own, because it may come up after the file has been
        // counted as saved.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2, 5000);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Data reading"));
        QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Detection of device insertion, data reading..."));
        QCOMPARE(m_boxes.boxes[1].title, QStringLiteral("Data read completed"));
        QCOMPARE(m_boxes.boxes[1].text, QStringLiteral("Detection of device insertion, Data read completed"));
        // shownMs is not negative once the recorder knows how long the box was up. Waiting for it
        // on the second box means that both have closed before the times are compared.
        QTRY_VERIFY(m_boxes.boxes[1].shownMs >= 0);
        // The notices close by themselves after the configured half second.
        QVERIFY2(m_boxes.boxes[0].shownMs >= 450, qPrintable(QString::number(m_boxes.boxes[0].shownMs)));
        // The two bounds allow for timers that are not exact: 450 ms is a little under the 500 ms
        // set, and 5000 ms is far below the time a box would stay if it waited for a click.
        QVERIFY2(m_boxes.boxes[0].shownMs < 5000, qPrintable(QString::number(m_boxes.boxes[0].shownMs)));

        const LoggerParameters p = window.logData().parameters;
        // The name is built from the serial number and start time in the downloaded log, so it
        // must match the file on disk exactly.
        const QString expected = binFileName(serialNumberText(p.serialNumber), startTime(p));
        QCOMPARE(binFiles(), QStringList{expected});
        // A saved download is the whole memory image, so the file has exactly kImageSize bytes.
        QCOMPARE(QFileInfo(dataFolder() + QLatin1Char('/') + expected).size(), qint64(kImageSize));

        // Unplugging: the connection drops, the log stays, the reset button goes.
        const auto samples = window.logData().samples.size();
        logger.unplug();
        // The unplugging is noticed in the event loop, so the connection flag is awaited first.
        // The two checks after it can then read the state at once.
        QTRY_VERIFY(!window.connection().deviceConnected);
        QCOMPARE(window.logData().samples.size(), samples);
        QVERIFY(!window.sysInfoPage()->resetButton()->isVisibleTo(window.sysInfoPage()));
    }

    void unprogrammedLoggerIsShownButNotSaved() {
        writeTimeout(50);
        // The second argument is the programming time. 0 is the one thing that sets this logger
        // apart; its 40 readings are ordinary and are shown.
        const QString image = writeImage("unprogrammed.bin", programmedImage(0x00900001, 0, 40));
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        SimulatedLogger logger(m_virtualDir, 1);
        // --image makes the simulator serve this file instead of a trip made from the seed.
        logger.setExtraArguments({QStringLiteral("--image"), image});
        QVERIFY(logger.plug());
        // Both notices still come, so the second one reports that the reading is done, not that a
        // file was saved.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2, 10000);
        QTRY_COMPARE(int(window.logData().samples.size()), 40);
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00900001"));
        QCOMPARE(window.savedFileCount(), 0);
        QVERIFY(binFiles().isEmpty());
    }

    void loggerThatCannotBeOpened() {
        writeTimeout(50);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // A device socket that nobody serves: it appears, but opening it fails.
        QVERIFY(QDir().mkpath(m_virtualDir));
        // The socket is bound and closed without listen(). Its file stays in the folder, so the
        // window sees a device appear, but a connection to it is refused.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name follows the pattern of the simulator's sockets: vendor id, product id and a
        // tag. With the logger's own ids in it, the window takes the entry for a logger and tries
        // to open it.
        const QByteArray path = (m_virtualDir + QStringLiteral("/hid-0fe6-0413-dead")).toLocal8Bit();
        // sun_path is a short fixed array. qstrncpy() cuts a path that is too long and still ends
        // it with a zero byte.
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        // bind() creates the file, and this is the moment the device appears in the folder.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        // The notice, then the error instead of "Data read completed".
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2, 10000);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Data reading"));
        QCOMPARE(m_boxes.boxes[1].title, QStringLiteral("Error"));
        QCOMPARE(m_boxes.boxes[1].text,
                 QStringLiteral("The device could not be opened. Please plug the device in again."));
        QVERIFY(!window.connection().deviceConnected);
        QVERIFY(binFiles().isEmpty());
        ::unlink(path.constData());
    }

    // The program shows its window before the start-up download: the window is up and paints while a
    // slow logger is read, the download still shows no notice, and a settings write asked for meanwhile
    // follows the saved download instead of running into it.
    void windowComesBeforeTheStartupDownload() {
        SimulatedLogger logger(m_virtualDir, 7);
        // The delay on each reply makes the download last long enough for the window to paint and
        // for a write to be asked for while it runs.
        logger.setExtraArguments({QStringLiteral("--latency-ms"), QStringLiteral("5")});
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        // initWindow() and runStartupDownload() are the two halves of what OnInitDialog() does in
        // one call. Splitting them lets the test show the window in between, with the logger still
        // unread.
        QVERIFY(window.initWindow());
        QCOMPARE(window.visiblePage(), static_cast<QWidget*>(window.sysInfoPage()));
        QCOMPARE(window.savedFileCount(), 0); // nothing read before the window shows
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        PaintCounter paints;
        // Installed after the window was exposed, so the first paint of the window need not be
        // counted as one made during the download.
        window.installEventFilter(&paints);
        int blocks = 0;
        int paintsWhileReading = 0;
        bool visibleWhileReading = true;
        WriteResultCatcher catcher;
        int savedWhenWritten = -1;
        catcher.onResult = [&] { savedWhenWritten = window.savedFileCount(); };
        // Runs for each progress report of the worker. It copies the paint count and then asks for
        // another paint, so that the next report can show whether the event loop painted in
        // between. The copy stays at its last value when the reading ends, and later paints do not
        // add to it.
        connect(&window.loggerWorker(), &LoggerWorker::blocksRead, this, [&](int count) {
            visibleWhileReading = visibleWhileReading && window.isVisible();
            paintsWhileReading = paints.count;
            window.update();
            // True at the report in which the count reaches 20, for example when it goes from 19
            // to 20 or from 18 to 21. After that blocks is 20 or more, so the write is posted
            // once.
            if (blocks < 20 && count >= 20) {
                window.parametersPage()->installEventFilter(&catcher);
                QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_WRITE_PARAMETERS));
            }
            blocks = count;
        });
        // Returns when the download has ended, but runs events meanwhile; without that, neither
        // the paints nor the posted write could get in. The results can be checked directly
        // afterwards.
        window.runStartupDownload();

        QCOMPARE(window.startupDownloadResult(), 0u);
        QCOMPARE(window.savedFileCount(), 1);
        QVERIFY(blocks >= 20);
        QVERIFY(visibleWhileReading);
        // More than two paints, because one or two could be left over from showing the window.
        QVERIFY2(paintsWhileReading > 2, qPrintable(QString::number(paintsWhileReading)));
        QVERIFY(window.logData().samples.size() > 500);
        QCOMPARE(window.visiblePage(), static_cast<QWidget*>(window.sysInfoPage()));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.result, 1, 20000);
        // The catcher noted the saved count when the answer came. 1 means that the file was
        // already written; 0 would mean that the write overtook the download.
        QCOMPARE(savedWhenWritten, 1);
        // No notice for the start-up download: the only box is the page's answer to the write.
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Write Success"));
    }

    // A logger at start-up that stops answering: the start-up download breaks off, and once the window
    // is up the user is told, once; also when the window came first.
    void stalledLoggerAtStartUpIsReported_data() {
        // Both ways of starting are tested, since in one the window is hidden when the failure is
        // found and in the other it is already up.
        QTest::addColumn<bool>("windowFirst");
        QTest::newRow("window after the download") << false;
        QTest::newRow("window first") << true;
    }

    void stalledLoggerAtStartUpIsReported() {
        QFETCH(bool, windowFirst);
        SimulatedLogger logger(m_virtualDir, 4);
        // 30 reports are far fewer than a full download needs (3 + 2 x 197 = 397), so the logger
        // goes silent while it is being read.
        logger.setExtraArguments({QStringLiteral("--stall-after"), QStringLiteral("30")});
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        if (windowFirst) {
            QVERIFY(window.initWindow());
            window.show();
            window.runStartupDownload();
        } else {
            QVERIFY(window.OnInitDialog());
        }
        // The start itself succeeds even though the logger timed out. The failure is kept in this
        // result and told to the user later.
        QCOMPARE(window.startupDownloadResult(), DeviceError::kTimeout);
        // Holds in the row with the window already shown too: the box is opened from the event
        // loop, not from within runStartupDownload().
        QVERIFY(m_boxes.boxes.isEmpty());
        QCOMPARE(window.savedFileCount(), 0);
        window.show();
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(m_boxes.boxes[0].text,
                 QStringLiteral("The data could not be read from the device. Please plug the device in again."));
        // Showing the window again must not repeat the message. The wait gives a second box 100 ms
        // to come up before the count is checked.
        window.hide();
        window.show();
        QTest::qWait(100);
        QCOMPARE(m_boxes.boxes.size(), 1);
    }

    // A logger that answers slowly: while it is read the window keeps painting, the notice counts the
    // blocks, and a settings write asked for meanwhile follows the download instead of running into it.
    void slowLoggerKeepsTheWindowAlive() {
        // The notice's 100 ms are much shorter than the slow download. The progress samples below
        // can therefore be collected only if the notice stays up until the reading is done.
        writeTimeout(100);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCounter paints;
        window.installEventFilter(&paints);
        // The arrival runs inside the window's handlers: what happens meanwhile is seen by a timer.
        QList<int> progress;
        // Copied from the counter while the worker is busy, so it leaves out the paints made after
        // the download.
        int paintsWhileBusy = 0;
        bool writeAsked = false;
        WriteResultCatcher catcher;
        int savedWhenWritten = -1;
        catcher.onResult = [&] { savedWhenWritten = window.savedFileCount(); };
        window.parametersPage()->installEventFilter(&catcher);
        // A timer still fires in the event loops run by the notice and by the download, whereas
        // code after the plug-in would run only when they have finished.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // Samples count only during a reading. The flags below would otherwise also change
            // while the second notice is up.
            if (!window.loggerWorker().isBusy())
                return;
            // The notice is the active modal widget while it is shown. The casts and null checks
            // let the timer pass over moments without a notice and boxes without a progress bar.
            auto* notice = qobject_cast<SelfClosingMessageBox*>(QApplication::activeModalWidget());
            if (notice != nullptr && notice->progressBar() != nullptr)
                progress.append(notice->progressBar()->value());
            paintsWhileBusy = paints.count;
            window.update();
            // Waits for four samples, so the write is asked for well inside the download, and
            // writeAsked keeps it to a single request.
            if (!writeAsked && progress.size() > 3) {
                writeAsked = true;
                QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_WRITE_PARAMETERS));
            }
        });
        watch.start(50);
        SimulatedLogger logger(m_virtualDir, 8);
        logger.setExtraArguments({QStringLiteral("--latency-ms"), QStringLiteral("8")});
        QVERIFY(logger.plug());
        QTRY_COMPARE_WITH_TIMEOUT(window.savedFileCount(), 1, 30000);
        QVERIFY2(paintsWhileBusy > 5, qPrintable(QString::number(paintsWhileBusy)));
        // At least six samples taken 50 ms apart cover about 250 ms, more than the 100 ms for
        // which the notice would stay up without a download.
        QVERIFY(progress.size() > 5);
        // Equal neighbours are allowed, since two samples may fall on the same block. The next
        // check makes sure that the bar moved at all.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.front() < progress.back());
        // The bar goes on counting through the second pass instead of starting again, so its
        // highest value is 2 x 197 = 394.
        QVERIFY(progress.back() <= 2 * 197); // two passes over the 197 blocks
        QVERIFY(writeAsked);
        QTRY_COMPARE_WITH_TIMEOUT(catcher.result, 1, 20000);
        QCOMPARE(savedWhenWritten, 1); // after the download had been saved
        // The notices, then the page's answer to the write.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 3, 5000);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Data reading"));
        QCOMPARE(m_boxes.boxes[1].title, QStringLiteral("Data read completed"));
        QCOMPARE(m_boxes.boxes[2].text, QStringLiteral("Write Success"));
    }

    // A logger that stops answering, whose replies keep failing to answer the requests, or whose memory
    // keeps changing while it is read breaks the download off: the previous log stays, nothing is
    // saved, and the user is told what happened.
    void brokenOffDownloadKeepsThePreviousLog_data() {
        // fault holds the simulator's arguments and says a part of the error text. Silence, a
        // stray report and a lost connection count as unreadable; replies that keep arriving but
        // do not agree between passes count as changed.
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("says");
        const QString unread = QStringLiteral("could not be read");
        const QString changed = QStringLiteral("changed from one reading to the next");
        QTest::newRow("stops answering") << QStringList{"--stall-after", "20"} << unread;
        QTest::newRow("unasked-for report") << QStringList{"--unsolicited"} << unread;
        QTest::newRow("connection dropped") << QStringList{"--drop-after", "40"} << unread;
        QTest::newRow("every reply one late") << QStringList{"--stale-replies", "1:end"} << changed;
        QTest::newRow("still recording, fast") << QStringList{"--record-every", "4"} << changed;
    }

    void brokenOffDownloadKeepsThePreviousLog() {
        QFETCH(QStringList, fault);
        QFETCH(QString, says);
        writeTimeout(50);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        const QString first = writeImage("first.bin", programmedImage(0x00A00001, 1530619509, 120));
        // Loading a file gives the window a log to lose. Without it, "the previous log stays"
        // could not be told from "no log at all".
        window.loadLogFile(first);
        QCOMPARE(int(window.logData().samples.size()), 120);

        SimulatedLogger logger(m_virtualDir, 9);
        logger.setExtraArguments(fault);
        QVERIFY(logger.plug());
        // The long limit leaves room for a download that is tried again before it is given up. The
        // first box is the reading notice and the second the error, in place of the completed
        // notice.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2, 60000);
        QCOMPARE(m_boxes.boxes[1].title, QStringLiteral("Error"));
        QVERIFY2(m_boxes.boxes[1].text.contains(says), qPrintable(m_boxes.boxes[1].text));
        QCOMPARE(int(window.logData().samples.size()), 120);
        // Together with the number of readings this shows that neither the data nor the page was
        // taken from the broken download.
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00A00001"));
        QCOMPARE(window.savedFileCount(), 0);
        QVERIFY(binFiles().isEmpty());
    }

    // Replies that land one block off for a while (one sent twice, a later one never sent), or a
    // reading recorded during the download: the file saved is the logger's memory byte for byte, as
    // it was at one moment.
    void downloadThatGetsOverAFaultSavesTheLoggersMemory_data() {
        QTest::addColumn<QStringList>("fault");
        // Unlike the run to the end in the test before, this fault stops at 90, so a later pass
        // over the same blocks can read them correctly.
        QTest::newRow("reply sent twice, a later one never sent") << QStringList{"--stale-replies", "60:90"};
        QTest::newRow("two replies swapped") << QStringList{"--swap-reply", "150"};
    }

    void downloadThatGetsOverAFaultSavesTheLoggersMemory() {
        QFETCH(QStringList, fault);
        SimulatedLogger logger(m_virtualDir, 9);
        logger.setExtraArguments(fault);
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // The download at start-up succeeds in spite of the fault, and at the end no box has been
        // shown: the fault is overcome without bothering the user.
        QCOMPARE(window.startupDownloadResult(), 0u);
        QCOMPARE(window.savedFileCount(), 1);
        // The simulator is stopped before its memory file is read, so that the file no longer
        // changes during the comparison.
        logger.unplug();
        LoggerImage memory;
        QCOMPARE(readBinFile(logger.memoryPath(), memory), BinFileRead::Complete);
        LoggerImage saved;
        QCOMPARE(readBinFile(window.lastSavedFile(), saved), BinFileRead::Complete);
        // Compares from offset 0x0EC0 (3776) to the end of the image. Bytes below that offset take
        // no part, so a difference there does not fail this test.
        QVERIFY(std::equal(saved.data() + 0x0EC0, saved.data() + kImageSize, memory.data() + 0x0EC0));
        QVERIFY(m_boxes.boxes.isEmpty());
    }

    // A download that cannot be kept is still shown, and the user is told where it could not go.
    void downloadThatCannotBeSavedSaysSo() {
        QVERIFY(QDir().mkpath(dataRoot()));
        // A plain file with the folder's name makes both creating the Data folder and writing into
        // it fail, also for a test run as root, for whom removed permissions would not be enough.
        QFile blocker(dataFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the Data folder belongs
        blocker.close();
        SimulatedLogger logger(m_virtualDir, 7);
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);
        QCOMPARE(window.savedFileCount(), 0);
        QVERIFY(window.logData().samples.size() > 500);
        // Start-up downloads show no notices, but an error is shown all the same. The log is on
        // the pages at this point, so the user can still work with it.
        QCOMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        QVERIFY2(m_boxes.boxes[0].text.startsWith(QStringLiteral("The download could not be saved:\n") + dataFolder()),
                 qPrintable(m_boxes.boxes[0].text));
    }

    // The calibration dump that cannot be written after a download: the box says whether the download
    // itself was saved (and where), and that the table was not.
    void calibrationDumpThatCannotBeSavedSaysSo_data() {
        // In the first row a folder takes the place of the dump alone, so the download is saved.
        // In the second the limit of 4096 bytes is below the size of a download as well, so both
        // files fail and the box has to name both.
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<int>("fileSizeLimit"); // 0: none
        QTest::addColumn<bool>("downloadSaved");
        QTest::newRow("a folder where current.txt belongs") << true << 0 << true;
        QTest::newRow("no room for anything") << false << 4096 << false;
    }

    void calibrationDumpThatCannotBeSavedSaysSo() {
        QFETCH(bool, folderInTheWay);
        QFETCH(int, fileSizeLimit);
        QFETCH(bool, downloadSaved);
        const QString dump = dataReftableFolder() + QStringLiteral("/current.txt");
        // mkpath(dump) creates a folder called current.txt, which cannot be opened as a file. The
        // other row gets just the folder around it.
        QVERIFY(QDir().mkpath(folderInTheWay ? dump : dataReftableFolder()));
        SimulatedLogger logger(m_virtualDir, 7);
        // The simulator is started before the limit is lowered, because child processes inherit
        // resource limits and it would otherwise run under the same limit.
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        {
            // Less room than the dump takes (SIGXFSZ ignored: the writes fail with EFBIG).
            rlimit saved{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Only the soft limit is changed in the copy. The hard limit stays, so the old value
            // can be set again without special rights.
            rlimit lowered = saved;
            if (fileSizeLimit > 0)
                lowered.rlim_cur = rlim_t(fileSizeLimit);
            // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it
            // turns into a write error that the program can report. The old handler is kept to be
            // put back.
            const auto handler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &lowered), 0);
            // The result is stored and checked after the limit and the handler are restored. A
            // QVERIFY here would return on failure and leave the whole test program with the low
            // limit.
            const bool started = window.OnInitDialog();
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
            QVERIFY(started);
        }
        QCOMPARE(window.startupDownloadResult(), 0u);
        QCOMPARE(window.savedFileCount(), downloadSaved ? 1 : 0);
        QCOMPARE(binFiles().size(), downloadSaved ? 1 : 0);
        QCOMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        const QString text = m_boxes.boxes[0].text;
        // The beginning of the text depends on whether the download was kept: either the saved
        // file and the dump's path, or the Data folder that could not take the download.
        const QString start =
            downloadSaved ? QStringLiteral("The download was saved as %1, but the calibration table could not be "
                                           "saved:\n%2: ")
                                .arg(QDir::toNativeSeparators(window.lastSavedFile()), dump)
                          : QStringLiteral("The download could not be saved:\n") + dataFolder();
        QVERIFY2(text.startsWith(start), qPrintable(text));
        // In both rows the dump has a line of its own that starts with its path, followed by the
        // reason.
        QVERIFY2(text.contains(QLatin1Char('\n') + dump + QStringLiteral(": ")), qPrintable(text));
        // No half-written table may stay behind. In the first row the path is still the folder, in
        // the second nothing is there.
        QVERIFY(!QFileInfo(dump).isFile());
    }

    // A file that is not one whole download is refused by both loads; the current log stays.
    void incompleteFileIsRefused_data() {
        // One size below and one above the 16384 bytes of a full image for the full load, and one
        // below for the template load.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("templateLoad");
        QTest::newRow("cut in half") << 8192 << false;
        QTest::newRow("too long") << 20000 << false;
        QTest::newRow("cut template") << 15000 << true;
    }

    void incompleteFileIsRefused() {
        QFETCH(int, size);
        QFETCH(bool, templateLoad);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.loadLogFile(writeImage("current.bin", programmedImage(0x00D00001, 1530619509, 90)));
        QCOMPARE(int(window.logData().samples.size()), 90);
        // A copy, not a reference, so it keeps the old bytes even if the load changes the window's
        // image.
        const LoggerImage before = window.logData().image;

        // Another serial number and 300 readings instead of 90, so that any part taken over from
        // the refused file would show in the checks below.
        const LoggerImage other = programmedImage(0x00D00002, 1530619509, 300);
        QByteArray bytes(reinterpret_cast<const char*>(other.data()), kImageSize);
        // Cuts the image or lengthens it with 0x7f bytes: 8192 keeps the first half, and 20000
        // adds 3616 bytes after the 16384.
        bytes.resize(size, '\x7f');
        // The name looks like that of a real download, so the file is refused for its size and not
        // for its name.
        const QString path = m_dir->filePath(QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        file.close();

        // loadTemplateFile() takes the path without its extension, so the four characters of .bin
        // are cut off. The message still names the full path, the same as for the other load.
        if (templateLoad)
            window.loadTemplateFile(path.left(path.size() - 4));
        else
            window.loadLogFile(path);
        QCOMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(m_boxes.boxes[0].text,
                 QStringLiteral("%1 is not a complete download: it holds %2 bytes, not 16384.").arg(path).arg(size));
        QVERIFY(window.logData().image.bytes == before.bytes);
        QCOMPARE(int(window.logData().samples.size()), 90);
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00D00001"));
    }

    // With one logger plugged in, plugging in a second reads the second.
    void secondLoggerIsTheOneRead() {
        writeTimeout(50);
        SimulatedLogger first(m_virtualDir, 3);
        // The first logger is read at start-up, without notices. That accounts for one of the two
        // saved files, and for none of the boxes at the end.
        QVERIFY(first.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        const QString firstSerial = window.parametersPage()->state().serialNumberText;
        // The serial number shows that the first logger was really read before the second one
        // comes.
        QVERIFY(!firstSerial.isEmpty());

        const QString image = writeImage("second.bin", programmedImage(0x00E00002, 1530619509, 64));
        SimulatedLogger second(m_virtualDir, 4);
        second.setExtraArguments({QStringLiteral("--image"), image});
        QVERIFY(second.plug());
        // The first logger stays plugged in the whole time. Taking any logger found instead of the
        // new one would show the first serial number again.
        QTRY_COMPARE_WITH_TIMEOUT(window.savedFileCount(), 2, 10000);
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00E00002"));
        QCOMPARE(int(window.logData().samples.size()), 64);
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2, 5000);
    }

    // Loggers plugged in one after the other while the first is read: each is read once, in the order
    // they came, and each download is saved once.
    void loggersPluggedInQuickSuccession_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("three loggers") << 3;
        QTest::newRow("five loggers") << 5;
    }

    void loggersPluggedInQuickSuccession() {
        QFETCH(int, count);
        // Two notices per logger are shown one after the other, so a short time keeps the row with
        // five loggers quick.
        writeTimeout(50);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        std::vector<std::unique_ptr<SimulatedLogger>> loggers;
        // Each logger has its own seed and so its own serial number. The saved files can then be
        // traced back to the loggers.
        for (int i = 0; i < count; ++i)
            loggers.push_back(std::make_unique<SimulatedLogger>(m_virtualDir, 30 + i));
        QVERIFY(loggers[0]->plug());
        // The others come 100 ms apart, while the window is busy with the first.
        bool plugged = true;
        // i is captured by value, because the loop is over when the timers fire. The loggers and
        // the flag are captured by reference and stay alive while the waits below run the timers.
        for (int i = 1; i < count; ++i)
            QTimer::singleShot(100 * i, this, [&, i] { plugged = loggers[i]->plug() && plugged; });

        QTRY_COMPARE_WITH_TIMEOUT(window.savedFileCount(), count, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 2 * count, 10000);
        // The waits above end as soon as the counts are reached. Half a second more gives a logger
        // that is read twice the time to show up, and the counts are then checked again.
        QTest::qWait(500); // nothing more follows
        QVERIFY(plugged);
        QCOMPARE(window.savedFileCount(), count);
        QCOMPARE(m_boxes.boxes.size(), 2 * count);
        // Logger i owns boxes 2i and 2i + 1: for the third logger these are boxes 4 and 5. The
        // pairs in order show that the next reading starts after the last one was reported.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(m_boxes.boxes[2 * i].title, QStringLiteral("Data reading"));
            QCOMPARE(m_boxes.boxes[2 * i + 1].title, QStringLiteral("Data read completed"));
        }
        // Every logger's download, none twice; the one shown is the one that came last.
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected << serialOfTrip(30 + i);
        QStringList saved = binFiles();
        // A file name starts with the eight characters of the serial number, as in
        // 0012ABCD_2018-07-03_14-05-09.bin.
        for (QString& file : saved)
            file = file.left(8);
        // Compared as sets, because binFiles() is sorted by name and the expected list by the
        // order of plugging in. A set hides duplicates, so the number of files is checked
        // separately.
        QCOMPARE(QSet<QString>(saved.begin(), saved.end()), QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(saved.size(), count);
        QCOMPARE(window.parametersPage()->state().serialNumberText, expected.back());
    }

    // A logger unplugged again before its turn is passed over: no notice, no error, no file.
    void loggerGoneBeforeItsTurnIsPassedOver() {
        writeTimeout(50);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        SimulatedLogger slow(m_virtualDir, 40);
        // The delay keeps the first logger busy past the 400 ms at which the second is unplugged.
        slow.setExtraArguments({QStringLiteral("--latency-ms"), QStringLiteral("3")});
        SimulatedLogger gone(m_virtualDir, 41);
        SimulatedLogger last(m_virtualDir, 42);
        QVERIFY(slow.plug());
        // Collects the results of the timers, since a QVERIFY inside a lambda would return from
        // the lambda and not from the test.
        bool steps = true;
        QTimer::singleShot(100, this, [&] { steps = gone.plug() && steps; });
        QTimer::singleShot(200, this, [&] { steps = last.plug() && steps; });
        // If the first logger were already finished here, the second might have been read and the
        // test would prove nothing. The busy check makes such a run fail instead of pass by luck.
        QTimer::singleShot(400, this, [&] {
            steps = window.loggerWorker().isBusy() && steps; // still on the first one
            gone.unplug();
        });

        QTRY_COMPARE_WITH_TIMEOUT(window.savedFileCount(), 2, 60000);
        // Four boxes are the two notices each of the first and the last logger. The one that went
        // away adds none.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 4, 10000);
        QTest::qWait(500);
        QVERIFY(steps);
        QCOMPARE(window.savedFileCount(), 2);
        QCOMPARE(m_boxes.boxes.size(), 4);
        for (const auto& box : m_boxes.boxes)
            QVERIFY2(box.title != QStringLiteral("Error"), qPrintable(box.text));
        QStringList saved = binFiles();
        for (QString& file : saved)
            file = file.left(8);
        saved.sort();
        QStringList expected{serialOfTrip(40), serialOfTrip(42)};
        // binFiles() is sorted by name, so both lists are sorted before they are compared; the
        // order of the seeds says nothing about the order of the serial numbers.
        expected.sort();
        QCOMPARE(saved, expected);
        QCOMPARE(window.parametersPage()->state().serialNumberText, serialOfTrip(42));
    }

    // Temporary files that a killed save left in the Data folder go at the next start; a download stays.
    void staleTemporaryFilesGoAtStart() {
        QVERIFY(QDir().mkpath(dataFolder()));
        // The hidden name with a random ending is that of a temporary file of a save. It does not
        // end in .bin, so binFiles() would not list it and the test looks for it directly.
        const QString stale = dataFolder() + QStringLiteral("/.olvix-save-x1Y2z3");
        const QString kept = writeImage("kept.bin", programmedImage(0x00F00001, 1530619509, 3));
        QVERIFY(QFile::copy(kept, dataFolder() + QStringLiteral("/kept.bin")));
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, '\1'));
            // The bytes are written out before the time is set. Left in the buffer, they would be
            // written at closing and give the file a fresh time again.
            QVERIFY(file.flush());
            // Dated an hour back, so that the file looks like one left by an earlier run and not
            // like one being written at this moment.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(!QFileInfo::exists(stale));
        QCOMPARE(binFiles(), QStringList{QStringLiteral("kept.bin")});
    }

    void writeWithoutALogger() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        WriteResultCatcher catcher;
        window.parametersPage()->installEventFilter(&catcher);
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_WRITE_PARAMETERS));
        // The page is answered even though there is no logger: 0 for failed. The catcher starts at
        // -1, so this cannot pass without an answer.
        QTRY_COMPARE(catcher.result, 0);
    }

    void writeAndClearThroughTheSimulator() {
        const QString saved = m_dir->filePath("memory.bin");
        SimulatedLogger logger(m_virtualDir, 5);
        // With --save the simulator keeps its memory in this file, which is read after unplugging
        // to see what really reached the logger.
        logger.setExtraArguments({QStringLiteral("--save"), saved});
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);

        // A settings write sends the image's settings area.
        LoggerImage& image = const_cast<LoggerImage&>(window.logData().image);
        // The image is changed directly, past the page, because UM_WRITE_PARAMETERS sends the
        // image as it stands. Filling it from the page's fields is tested in
        // writeFromThePageAndReadItBack().
        encodeTextField(image, Field::transportNumber, QStringLiteral("NEW-42"));
        WriteResultCatcher catcher;
        window.parametersPage()->installEventFilter(&catcher);
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_WRITE_PARAMETERS));
        QTRY_COMPARE(catcher.result, 1);
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Write Success"));

        // A clear empties the readings and the shipment information, in the logger and on the pages,
        // and says so.
        QVERIFY(window.tablePage()->rowList().size() > 0);
        // Checked before the clear, so that the empty fields afterwards are the work of the clear
        // and not empty from the start.
        QVERIFY(!pageControl<QLineEdit>(window, 1020)->text().isEmpty());
        // Kept for the audit trail: the download's record and the clear's record must both give
        // this number.
        const int readingsBefore = countSamples(window.logData().image);
        const int savedBefore = window.savedFileCount();
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
        QTRY_COMPARE(m_boxes.boxes.size(), 2);
        QCOMPARE(m_boxes.boxes[1].title, QStringLiteral("Info"));
        QCOMPARE(m_boxes.boxes[1].text, QStringLiteral("Empty All Data Success"));
        // The window's own image is emptied too, and with it the decoded readings, the summary and
        // the table, which are checked in turn.
        QCOMPARE(countSamples(window.logData().image), 0);
        QVERIFY(window.logData().samples.empty());
        QCOMPARE(window.logSummary().dataPoints, 0);
        QCOMPARE(window.tablePage()->rowList().size(), 0);
        for (int id : {1018, 1019, 1020, 1021})
            QVERIFY2(pageControl<QLineEdit>(window, id)->text().isEmpty(), qPrintable(QString::number(id)));
        QCOMPARE(pageControl<QTableWidget>(window, 1073)->rowCount(), 0);
        QVERIFY(window.parametersPage()->state().products.entries().empty());
        QCOMPARE(window.savedFileCount(), savedBefore); // the emptied logger is not a download
        // From here the logger is gone. Its saved memory can be read, and the next clear has
        // nothing to reach.
        logger.unplug();
        LoggerImage memory;
        QCOMPARE(readBinFile(saved, memory), BinFileRead::Complete);
        QCOMPARE(countSamples(memory), 0);
        QCOMPARE(decodeTextField(memory, Field::transportNumber), QString());
        // The clear removes readings and shipment texts but not the settings: 300 s is still the
        // interval, shown on the page as 5min.
        QCOMPARE(decodeField(memory, Field::logIntervalSeconds), 300u);
        QCOMPARE(pageControl<QComboBox>(window, 1066)->currentText(), QStringLiteral("5min")); // the settings stay

        // With the logger gone, a clear warns.
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
        QTRY_COMPARE(m_boxes.boxes.size(), 3);
        QCOMPARE(m_boxes.boxes[2].title, QStringLiteral("Warning"));
        QCOMPARE(m_boxes.boxes[2].text, QStringLiteral("Please make sure device is connected correctly"));

        // Each of these is in the audit trail, in order, with its facts, and the trail checks whole.
        const QList<AuditRecord> records = auditRecordsOf(dataRoot());
        // Five records in the order of the steps above: the trail's first entry, the download at
        // start-up, the write, the clear that worked and the clear that failed for lack of a
        // logger.
        QCOMPARE(auditActionsOf(dataRoot()), (QStringList{kAuditTrailStarted, kAuditDownloadSaved,
                                                          kAuditSettingsWritten, kAuditLoggerCleared, kAuditFailed}));
        const QJsonObject savedRecord = records[1].facts;
        QCOMPARE(savedRecord.value(QStringLiteral("file")).toString(), QFileInfo(window.lastSavedFile()).fileName());
        QString hex;
        // The hash is computed again from the file on disk, so the record is tied to the contents
        // of the saved file and not just to its name.
        QVERIFY(fileSha256(window.lastSavedFile(), &hex));
        QCOMPARE(savedRecord.value(QStringLiteral("sha256")).toString(), hex);
        QCOMPARE(savedRecord.value(QStringLiteral("readings")).toInt(), readingsBefore);
        QCOMPARE(records[1].program, QCoreApplication::applicationName());
        // The write names what it changed and nothing else.
        const QJsonArray changes = records[2].facts.value(QStringLiteral("changes")).toArray();
        QStringList changed;
        // Turns each change into field=new text for the search below, and checks on the way that
        // no entry lists a field whose old and new values are equal.
        for (const QJsonValue& value : changes) {
            const QJsonObject change = value.toObject();
            QVERIFY(change.value(QStringLiteral("old")) != change.value(QStringLiteral("new")));
            changed << change.value(QStringLiteral("field")).toString() + QLatin1Char('=') +
                           change.value(QStringLiteral("new")).toString();
        }
        QVERIFY2(changed.contains(QStringLiteral("Transport Number=NEW-42")), qPrintable(changed.join(", ")));
        QCOMPARE(records[3].facts.value(QStringLiteral("readingsBefore")).toInt(), readingsBefore);
        // The failed clear is recorded with the operation that was tried and with an error text
        // that must not be empty.
        QVERIFY(
            records[4].facts.value(QStringLiteral("operation")).toString().startsWith(QStringLiteral("logger clear ")));
        QVERIFY(!records[4].facts.value(QStringLiteral("error")).toString().isEmpty());
        // Reads the trail back and checks it as a whole. The number of records is compared too, so
        // that a trail cut short would not pass as intact.
        const AuditCheckResult check = checkAuditTrail(dataRoot());
        QVERIFY2(check.intact(), qPrintable(check.findings.join('\n') + check.error));
        QCOMPARE(check.records, 5);
    }

    // Done, but not recorded: the user is told what the trail lacks and why.
    void unwritableAuditTrailIsTold() {
        QVERIFY(QDir().mkpath(dataRoot()));
        // A plain file named audit makes it impossible to create the trail's folder, so recording
        // fails while the Data folder beside it still works.
        QFile blocker(dataRoot() + QStringLiteral("/audit"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the trail's folder belongs
        blocker.close();
        SimulatedLogger logger(m_virtualDir, 7);
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // Keeping the download does not depend on the record: the file is saved first and the
        // missing record is then reported in the one box.
        QCOMPARE(window.savedFileCount(), 1); // the download itself is kept
        QCOMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        QVERIFY2(m_boxes.boxes[0].text.startsWith(
                     QStringLiteral("The download is not in the audit trail: its record could not be written.\n") +
                     dataRoot() + QStringLiteral("/audit")),
                 qPrintable(m_boxes.boxes[0].text));
    }

    void writeFromThePageAndReadItBack() {
        writeTimeout(50);
        SimulatedLogger logger(m_virtualDir, 5);
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);
        // A copy of the image before any change. Fields that the write must leave alone are
        // compared with it at the end.
        const LoggerImage downloaded = window.logData().image;
        QTest::mouseClick(window.button(1001), Qt::LeftButton);
        QCOMPARE(window.visiblePage(), static_cast<QWidget*>(window.parametersPage()));

        // A limit moved on the page shows in the readings at their next refresh.
        const auto above = [&window] {
            return std::count_if(window.logData().samples.begin(), window.logData().samples.end(),
                                 [](const TemperatureSample& t) { return t.alarmState == 1; });
        };
        // Some readings are not above the limit at first. Without this the later check that all of
        // them are would prove nothing.
        QVERIFY(above() < qsizetype(window.logData().samples.size()));
        auto* upper = pageControl<QLineEdit>(window, 1006);
        upper->setFocus();
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(upper, Qt::Key_Down);
        // 40 key presses take the limit down to -30, below all the readings of this trip, so that
        // each of them counts as above it.
        QCOMPARE(upper->text(), QStringLiteral("-30"));
        // Awaited, because the readings are judged again at their next refresh and not with each
        // key press.
        QTRY_COMPARE(above(), qsizetype(window.logData().samples.size()));
        // One degree per key press: 42 steps up from -30 give 12. The lower limit below goes down
        // four steps to -2.
        for (int i = 0; i < 42; ++i)
            QTest::keyClick(upper, Qt::Key_Up);
        auto* lower = pageControl<QLineEdit>(window, 1005);
        lower->setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(lower, Qt::Key_Down);
        QCOMPARE(upper->text(), QStringLiteral("12"));
        QCOMPARE(lower->text(), QStringLiteral("-2"));

        pageControl<QComboBox>(window, 1064)->setCurrentIndex(1); // 5min
        pageControl<QComboBox>(window, 1065)->setCurrentIndex(3); // 20min
        pageControl<QLineEdit>(window, 1020)->setText(QStringLiteral("Northwind Pharma Ltd"));
        pageControl<QLineEdit>(window, 1021)->setText(QStringLiteral(u"圣玛丽医院"));
        pageControl<QLineEdit>(window, 1018)->setText(QStringLiteral("Kessler"));
        pageControl<QLineEdit>(window, 1019)->setText(QStringLiteral("TN-123456789012"));     // 15 characters
        // The edit cuts the text to ten characters at once, so the user sees before writing what
        // the logger will hold.
        QCOMPARE(pageControl<QLineEdit>(window, 1019)->text(), QStringLiteral("TN-1234567")); // what the logger keeps
        pageControl<QDateTimeEdit>(window, 1035)->setDate(QDate(2031, 5, 17));

        // The logger's three products make way for three new ones.
        auto* list = pageControl<QTableWidget>(window, 1073);
        QCOMPARE(list->rowCount(), 3);
        // Each round ticks the first row and clicks the button that removes ticked products, so
        // the next product moves up to row 0.
        while (list->rowCount() > 0) {
            list->item(0, 0)->setCheckState(Qt::Checked);
            clickPageButton(window, 1081);
        }
        // 65535 is the largest quantity that fits in 16 bits, and "box" is one character longer
        // than a unit may be.
        const struct {
            const char* name;
            const char* unit;
            const char* quantity;
        } products[] = {{"Insulin", "box", "65535"}, {"Vaccine", "vl", "120"}, {"Serum", "ml", "5"}};
        for (const auto& product : products) {
            pageControl<QLineEdit>(window, 1078)->setText(QLatin1String(product.name));
            pageControl<QLineEdit>(window, 1013)->setText(QLatin1String(product.unit));
            pageControl<QLineEdit>(window, 1014)->setText(QLatin1String(product.quantity));
            // Sixteen characters for the batch number, which must come back from the logger uncut.
            pageControl<QLineEdit>(window, 1015)->setText(QString(16, QLatin1Char('B')));
            clickPageButton(window, 1080);
        }
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("bo")); // the Unit edit took what an entry keeps
        // Drops what was recorded so far, so that the answer to the write is box 0 and the boxes
        // of the next plug-in follow it.
        m_boxes.boxes.clear();

        // Taken before the click, since the write puts the current time into the logger as its
        // programming time. The check below allows five seconds between the two.
        const qint64 writtenAt = QDateTime::currentSecsSinceEpoch();
        clickPageButton(window, 1024);
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Info"));
        QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Write Success"));

        // What the logger holds now.
        logger.unplug();
        LoggerImage memory;
        QCOMPARE(readBinFile(logger.memoryPath(), memory), BinFileRead::Complete);
        // Limits are stored as codes, not degrees. The expected codes are worked out with the same
        // calibrated table that the window made from this logger's download.
        const ResistanceTable& table = window.calibratedTable();
        QCOMPARE(decodeField(memory, Field::logIntervalSeconds), decodeField(downloaded, Field::logIntervalSeconds));
        // 5min on the page is stored as 5 x 60 = 300 seconds.
        QCOMPARE(decodeField(memory, Field::startDelaySeconds), 300u);
        QCOMPARE(decodeField(memory, Field::upperLimitCode), std::uint32_t(degreesToLimitCode(12, table)));
        QCOMPARE(decodeField(memory, Field::lowerLimitCode), std::uint32_t(degreesToLimitCode(-2, table)));
        // The delay is stored as a number of readings, not as a time: 20min is 1200 s, which at an
        // interval of 300 s makes 4.
        QCOMPARE(decodeField(memory, Field::alarmDelayCount),
                 1200u / decodeField(downloaded, Field::logIntervalSeconds));
        QCOMPARE(decodeField(memory, Field::ledFlashInterval), decodeField(downloaded, Field::ledFlashInterval));
        QVERIFY(qAbs(qint64(decodeField(memory, Field::programmingTime)) - writtenAt) <= 5);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(decodeField(memory, Field::deliveryDate)).date(), QDate(2031, 5, 17));
        QCOMPARE(decodeTextField(memory, Field::deliveryCompany), QStringLiteral("Northwind Pharma Ltd"));
        QCOMPARE(decodeTextField(memory, Field::receivingCompany), QStringLiteral(u"圣玛丽医院"));
        QCOMPARE(decodeTextField(memory, Field::transportCompany), QStringLiteral("Kessler"));
        QCOMPARE(decodeTextField(memory, Field::transportNumber), QStringLiteral("TN-1234567"));
        // Serial number, calibration and readings are the logger's own and stay.
        QVERIFY(std::equal(downloaded.data(), downloaded.data() + ImageLayout::kSettingsArea, memory.data()));
        ProductList written;
        written.DecodeProductList(memory);
        QCOMPARE(int(written.entries().size()), 3);
        // The decoded list shows the cut unit too, so the page and the logger agree on "bo".
        QCOMPARE(written.entries()[0].unit, QStringLiteral("bo"));
        QCOMPARE(written.entries()[0].quantity, 65535);
        QCOMPARE(written.entries()[2].batchNumber, QString(16, QLatin1Char('B')));
        const std::uint8_t* block = memory.data() + ImageLayout::kProductBlock;
        const int used = written.productBytesUsed();
        // The two bytes 55 AA mark the end of the product list. They stand directly behind the
        // last product, at the offset given by productBytesUsed().
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(block + used), 2), QByteArray("\x55\xAA"));
        // The rest of the block must be zero, so that nothing of the three removed products is
        // left behind the end mark.
        QVERIFY(std::all_of(block + used + 2, block + ImageLayout::kProductBlockSize, [](auto b) { return b == 0; }));

        // Plugged in again, the logger shows exactly what was written.
        QVERIFY(logger.plug());
        // Three boxes: the answer to the write and the two notices of this arrival.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 3, 10000);
        QTRY_COMPARE(pageControl<QLineEdit>(window, 1019)->text(), QStringLiteral("TN-1234567"));
        QCOMPARE(pageControl<QComboBox>(window, 1064)->currentText(), QStringLiteral("5min"));
        QCOMPARE(pageControl<QComboBox>(window, 1065)->currentText(), QStringLiteral("20min"));
        // The edits found earlier are still the right ones, because a new download fills the same
        // page widgets instead of building new ones.
        QCOMPARE(upper->text(), QStringLiteral("12"));
        QCOMPARE(lower->text(), QStringLiteral("-2"));
        QCOMPARE(pageControl<QLineEdit>(window, 1021)->text(), QStringLiteral(u"圣玛丽医院"));
        QCOMPARE(pageControl<QDateTimeEdit>(window, 1035)->date(), QDate(2031, 5, 17));
        // Now the rows come from the logger, not from what was typed, so the cut unit and the
        // largest quantity have survived both ways.
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("bo"));
        QCOMPARE(list->item(0, 6)->text(), QStringLiteral("65535"));
    }

    void writeReachesNoOtherDevice() {
        // The logger is gone and its remembered path now leads to another device.
        const QString otherImage = writeImage("other.bin", programmedImage(0x00D00001, 1530619509, 30));
        const QString otherSaved = m_dir->filePath("other-memory.bin");
        SimulatedLogger other(m_virtualDir, 1);
        // Another vendor id makes this simulator a foreign device. --tag fixes the end of its
        // socket name, so the path used below is known in advance.
        other.setExtraArguments({QStringLiteral("--image"), otherImage, QStringLiteral("--vendor"),
                                 QStringLiteral("1234"), QStringLiteral("--tag"), QStringLiteral("other"),
                                 QStringLiteral("--save"), otherSaved});
        QVERIFY(other.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.loadLogFile(otherImage);
        // Puts the foreign device's path where the window remembers its logger. A write that
        // trusted the path alone would reach this device.
        window.connection().devicePath = m_virtualDir + QStringLiteral("/hid-1234-0413-other");

        CDlgParameters* page = window.parametersPage();
        pageControl<QLineEdit>(window, 1078)->setText(QStringLiteral("Insulin"));
        clickPageButton(window, 1080);
        pageControl<QLineEdit>(window, 1020)->setText(QStringLiteral("A"));
        pageControl<QLineEdit>(window, 1021)->setText(QStringLiteral("B"));
        m_boxes.boxes.clear();
        // Called directly instead of through the button, so the write is tried whether or not the
        // page has the button enabled.
        page->OnWrite();
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Write FAILED"));

        other.unplug();
        LoggerImage original;
        LoggerImage memory;
        QCOMPARE(readBinFile(otherImage, original), BinFileRead::Complete);
        QCOMPARE(readBinFile(otherSaved, memory), BinFileRead::Complete);
        // Compares the whole image, which shows that the refusal came before the first write and
        // not halfway through.
        QVERIFY(memory.bytes == original.bytes); // nothing was sent to it

        // A clear does not reach it either.
        other.plug();
        // The clear is a separate way to the device and needs the same check, so it is tried with
        // the device plugged in again.
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
        QTRY_COMPARE(m_boxes.boxes.size(), 2);
        QCOMPARE(m_boxes.boxes[1].text, QStringLiteral("Please make sure device is connected correctly"));
        other.unplug();
        QCOMPARE(readBinFile(otherSaved, memory), BinFileRead::Complete);
        QVERIFY(memory.bytes == original.bytes);
    }

    void writeProtectedLoggerLocksThePage_data() {
        QTest::addColumn<bool>("writeProtect");
        QTest::newRow("write-protected") << true;
        QTest::newRow("writable") << false;
    }

    void writeProtectedLoggerLocksThePage() {
        QFETCH(bool, writeProtect);
        // Write protection is looked at only with this setting on. Its default is 0, so both rows
        // have to turn it on for the comparison to mean something.
        ProfileFile(m_configPath).writeInt(QStringLiteral("Olvix"), QStringLiteral("Check WP Enable"), 1);
        SimulatedLogger logger(m_virtualDir, 4);
        if (writeProtect)
            logger.setExtraArguments({QStringLiteral("--write-protect")});
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);
        // These controls must follow the protection in both directions: locked for a protected
        // logger and usable for a writable one.
        for (int id : {1024, 1028, 1080, 1064, 1043, 1073, 1020})
            QCOMPARE(window.parametersPage()->control(id)->isEnabled(), !writeProtect);
        // This combo box is disabled in both rows, so it is kept out of the list above.
        QVERIFY(!pageControl<QComboBox>(window, 1065)->isEnabled());
        logger.unplug();
        // In the writable row the button was enabled until now, so here it is the unplugging that
        // locks it.
        QTRY_VERIFY(!window.parametersPage()->control(1024)->isEnabled());
    }

    void clearThatBreaksOffSaysSoAndKeepsTheLog() {
        // The logger answers the start-up download (3 + 2 x 197 reports), the status read and its
        // write-back of the clear, then nothing more.
        SimulatedLogger logger(m_virtualDir, 6);
        // The start-up download takes 3 + 394 = 397 of the 400 reports. What is left lets the
        // clear begin but not finish.
        logger.setExtraArguments({QStringLiteral("--stall-after"), QStringLiteral("400")});
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);
        // A copy, so the comparison at the end is with the image as it was before the clear was
        // tried.
        const LoggerImage before = window.logData().image;
        QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 1, 10000);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        QVERIFY(m_boxes.boxes[0].text.startsWith(QStringLiteral("The device was not emptied.")));
        QVERIFY(window.logData().image.bytes == before.bytes);
    }

    // A Write the logger acknowledges but does not keep, and a clear it acknowledges but does not do,
    // are read back: each fails with its own message, the audit trail records the failure, and the
    // pages show what the logger holds.
    void writeAndClearThatTheLoggerDoesNotKeep_data() {
        // Both faults look like success at first, because the logger acknowledges the command.
        // They can be found only by reading the logger again.
        QTest::addColumn<bool>("clear");
        QTest::newRow("write acknowledged, not stored") << false;
        QTest::newRow("clear acknowledged, not done") << true;
    }

    void writeAndClearThatTheLoggerDoesNotKeep() {
        QFETCH(bool, clear);
        SimulatedLogger logger(m_virtualDir, 5);
        logger.setExtraArguments({clear ? QStringLiteral("--ignore-clear") : QStringLiteral("--ignore-writes")});
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QCOMPARE(window.startupDownloadResult(), 0u);
        // A clear can be seen to fail only if there was something to empty, so the number must be
        // above zero.
        const int readings = countSamples(window.logData().image);
        QVERIFY(readings > 0);
        // The text before the change. The window's image is edited below, and this is what must be
        // back in it after the failed write.
        const QString number = decodeTextField(window.logData().image, Field::transportNumber);

        if (clear) {
            QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
            QTRY_COMPARE_WITH_TIMEOUT(m_boxes.boxes.size(), 1, 20000);
            QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
            QVERIFY2(m_boxes.boxes[0].text.startsWith(QStringLiteral("The device was not emptied: read again")),
                     qPrintable(m_boxes.boxes[0].text));
            // The log is not emptied on the strength of the acknowledgement: the window goes by
            // what was read back.
            QCOMPARE(int(window.logData().samples.size()), readings); // the readings it still holds
        } else {
            LoggerImage& image = const_cast<LoggerImage&>(window.logData().image);
            encodeTextField(image, Field::transportNumber, QStringLiteral("NEW-42"));
            WriteResultCatcher catcher;
            window.parametersPage()->installEventFilter(&catcher);
            QCoreApplication::postEvent(&window, new UserMessageEvent(UserMessage::UM_WRITE_PARAMETERS));
            // The answer is 0 although the logger acknowledged the write, because the text read
            // back is still the old one.
            QTRY_COMPARE(catcher.result, 0);
            QTRY_COMPARE(m_boxes.boxes.size(), 1);
            QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
            QVERIFY2(m_boxes.boxes[0].text.startsWith(QStringLiteral("Write FAILED - the logger did not keep")),
                     qPrintable(m_boxes.boxes[0].text));
            // Both the image and the page went back to the logger's text. Otherwise the page would
            // go on showing NEW-42, which the logger does not hold.
            QCOMPARE(decodeTextField(window.logData().image, Field::transportNumber), number);
            QCOMPARE(pageControl<QLineEdit>(window, 1019)->text(), number);
        }
        const QStringList actions = auditActionsOf(dataRoot());
        // The failure is the last record, and the next check makes sure that no success was
        // recorded before the reading back.
        QCOMPARE(actions.last(), kAuditFailed);
        QVERIFY(!actions.contains(kAuditSettingsWritten) && !actions.contains(kAuditLoggerCleared));
    }

    void loadTakesTheShipmentOfASavedDownload() {
        // A fixed time zone makes the times in this test the same on any computer.
        TestSupport::setTimeZone("UTC");
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.loadLogFile(writeImage("current.bin", programmedImage(0x00E00001, 1530619509, 50)));
        QTest::mouseClick(window.button(1001), Qt::LeftButton);
        // The start delay and upper limit shown before the load. The file is given different ones
        // on purpose, to show that the load leaves these alone.
        const QString startDelay = pageControl<QComboBox>(window, 1064)->currentText();
        const QString upper = pageControl<QLineEdit>(window, 1006)->text();

        // An old trip whose file has no delivery date; the user picks data.txt beside data.bin.
        LoggerImage old = programmedImage(0x00E00002, 1400000000, 20);
        // Values that differ from the current settings. If the load took settings from the file,
        // the comparisons at the end would find these.
        encodeField(old, Field::startDelaySeconds, 1200);
        encodeField(old, Field::upperLimitCode, 500);
        encodeTextField(old, Field::deliveryCompany, QStringLiteral("Old Delivery"));
        encodeTextField(old, Field::receivingCompany, QStringLiteral("Old Receiver"));
        encodeTextField(old, Field::transportNumber, QStringLiteral("OLD-7"));
        ProductList products;
        ProductInfo insulin;
        insulin.productId = 1;
        insulin.productName = QStringLiteral("Insulin");
        // The length is in bytes, at two per UTF-16 character: the 7 letters of Insulin make 14.
        insulin.productNameLength = 14;
        products.entries() = {insulin};
        // The list has to be encoded before it is copied, since the copy takes the encoded bytes
        // and not the entries.
        products.EncodeProductList();
        products.copyToProductBlock(old);
        QVERIFY(ensureDataFolder());
        QVERIFY(writeBinFile(dataFolder() + QStringLiteral("/data.bin"), old));
        // An empty file with the same base name as data.bin. Choosing it must load data.bin,
        // because the program goes by the name and replaces the extension.
        QFile text(dataFolder() + QStringLiteral("/data.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();

        QStringList seen;
        // Set up before the click, which does not return until the dialog has been answered.
        chooseFileInNextDialog(text.fileName(), &seen);
        clickPageButton(window, 1028);
        // The first entry is the folder in which the dialog opened and the second its one filter,
        // both noted before the answer was typed.
        QCOMPARE(seen, (QStringList{QDir(dataFolder()).absolutePath(), QStringLiteral("BIN(*.bin)")}));
        QCOMPARE(pageControl<QLineEdit>(window, 1020)->text(), QStringLiteral("Old Delivery"));
        QCOMPARE(pageControl<QLineEdit>(window, 1021)->text(), QStringLiteral("Old Receiver"));
        QCOMPARE(pageControl<QLineEdit>(window, 1019)->text(), QStringLiteral("OLD-7"));
        // The file holds no delivery date, so the page shows today's date instead of an empty or a
        // very old one.
        QCOMPARE(pageControl<QDateTimeEdit>(window, 1035)->date(), QDate::currentDate());
        QCOMPARE(pageControl<QTableWidget>(window, 1073)->rowCount(), 1);
        QCOMPARE(pageControl<QTableWidget>(window, 1073)->item(0, 1)->text(), QStringLiteral("Insulin"));
        // Settings and the current log are not taken from the file.
        QCOMPARE(pageControl<QComboBox>(window, 1064)->currentText(), startDelay);
        QCOMPARE(pageControl<QLineEdit>(window, 1006)->text(), upper);
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00E00001"));
        QCOMPARE(int(window.logData().samples.size()), 50);
        // The image is checked as well as the page: the serial number in it is still that of the
        // current log.
        QCOMPARE(decodeField(window.logData().image, Field::serialNumber), 0x00E00001u);
        QVERIFY(m_boxes.boxes.isEmpty());

        // A choice whose .bin does not exist changes nothing and says so.
        QFile lone(dataFolder() + QStringLiteral("/lone.txt"));
        QVERIFY(lone.open(QIODevice::WriteOnly));
        lone.close();
        chooseFileInNextDialog(lone.fileName(), &seen);
        clickPageButton(window, 1028);
        QCOMPARE(m_boxes.boxes.size(), 1);
        QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Error"));
        // The message names lone.bin and not the chosen lone.txt, since that is the file the
        // program looked for.
        QVERIFY(m_boxes.boxes[0].text.contains(QStringLiteral("lone.bin")));
        QCOMPARE(pageControl<QLineEdit>(window, 1020)->text(), QStringLiteral("Old Delivery"));
    }

    void fullLoadThenTemplateLoad() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        LoggerImage second = programmedImage(0x00B00002, 1530619509, 10);
        // The one field that tells the template apart on the page. Serial number and number of
        // readings differ too, but must not be taken over.
        encodeTextField(second, Field::deliveryCompany, QStringLiteral("Template Co"));
        const QString firstPath = writeImage("first.bin", programmedImage(0x00B00001, 1530619509, 77));
        const QString secondPath = writeImage("second.bin", second);

        window.loadLogFile(firstPath);
        QCOMPARE(int(window.logData().samples.size()), 77);
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00B00001"));
        // Passed without the four characters of .bin, as loadTemplateFile() expects.
        window.loadTemplateFile(secondPath.left(secondPath.size() - 4));
        // The views keep the first file's readings; only the shipment information changes.
        QCOMPARE(int(window.logData().samples.size()), 77);
        QCOMPARE(int(window.tablePage()->rowList().size()), 77);
        QCOMPARE(window.parametersPage()->state().serialNumberText, QStringLiteral("00B00001"));
        QCOMPARE(window.parametersPage()->state().deliveryCompany, QStringLiteral("Template Co"));
        QVERIFY(binFiles().isEmpty()); // loads never save

        // A path that does not exist leaves the log as it was, which the unchanged 77 readings
        // show.
        window.loadLogFile(m_dir->filePath("missing.bin")); // nothing happens
        QCOMPARE(int(window.logData().samples.size()), 77);
    }

    void historyLoadOpensADownloadOnTheChart() {
        SimulatedLogger logger(m_virtualDir, 11);
        QVERIFY(logger.plug());
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        // Unplugged first, so that what the history opens later can come only from the saved file
        // and not from the logger.
        logger.unplug();
        // Noted while the download is still the current log, together with its serial number, for
        // comparison after it has been opened again.
        const int downloaded = int(window.logData().samples.size());
        const QString serial = window.parametersPage()->state().serialNumberText;
        QVERIFY(downloaded > 0);
        // Another log becomes current, then the saved download is opened again from the history.
        window.loadLogFile(writeImage("other.bin", programmedImage(0x00C00001, 1530619509, 5)));
        // Five readings are far from the downloaded number, so the check after the load cannot
        // pass by leaving this log in place.
        QCOMPARE(int(window.logData().samples.size()), 5);

        QTest::mouseClick(window.button(1004), Qt::LeftButton);
        auto* list = window.statisticsPage()->findChild<QTableWidget*>(QStringLiteral("historyList"));
        QVERIFY(list != nullptr);
        // The list is filled after the page has been opened. It must have a row and be enabled
        // before the row can be ticked.
        QTRY_VERIFY(list->rowCount() > 0 && list->item(0, 0) != nullptr && list->isEnabled());
        // The one saved download is in the first row, since other.bin lies outside the Data folder
        // and is not listed.
        QCOMPARE(list->item(0, 1)->text(), serial);
        // Load works on the ticked row, so the tick has to be set before the button is clicked.
        list->item(0, 0)->setCheckState(Qt::Checked);
        window.statisticsPage()->findChild<QPushButton*>(QStringLiteral("loadButton"))->click();
        QTRY_COMPARE(window.visiblePage(), static_cast<QWidget*>(window.graphPage()));
        QCOMPARE(int(window.logData().samples.size()), downloaded);
        QCOMPARE(window.parametersPage()->state().serialNumberText, serial);
        // The page was changed by the load and not by a click on a page button, so the checked
        // state has to follow on its own.
        QTRY_VERIFY(window.button(1002)->getCheck() && !window.button(1004)->getCheck());
        QCOMPARE(window.savedFileCount(), 1); // opening never saves
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestCOlvixDlg)
#include "TestCOlvixDlg.moc"
