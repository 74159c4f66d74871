// The main window by keyboard and for screen readers: the keys of the buttons that take no focus and
// what their tooltips and accessible names say, F1 and the Help folder, Escape; and the window as the
// platform holds it, with a transparent outside.

#include "BoxRecorder.h"
#include "gui/app/COlvixDlg.h"
#include "gui/app/CPopupDlg.h"
#include "gui/app/WindowRegion.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/reports/CDlgPdf.h"
#include "gui/pages/sysinfo/CDlgSysInfo.h"
#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/CxSkinButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Stands in for the desktop's file manager: takes the file:// URLs that QDesktopServices opens.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Runs `action` on the next modal dialog of type T once it is up.
template <typename T> void onNextModal(std::function<void(T*)> action) {
    QTimer::singleShot(20, [action] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            onNextModal<T>(action);
            return;
        }
        action(dialog);
    });
}

// A text field of the page that the user can type into.
QLineEdit* typingField(QWidget* page) {
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->focusPolicy() != Qt::NoFocus)
            return edit;
    }
    return nullptr;
}

const char* const kPageNames[] = {"CDlgSysInfo", "CDlgParameters", "CDlgGraph", "CDlgTable", "CDlgStatistics"};

// What a screen reader hears as the control's name: its own, or on this platform (where a combo box's
// name is its value) the text of the label linked to it.
QString heardName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr)
        return QString();
    if (accessible->role() == QAccessible::ComboBox) {
        const auto labels = accessible->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
    return accessible->text(QAccessible::Name);
}

bool accessibleChecked(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr && accessible->state().checked;
}

// The control that has the focus when `widget` has it: a date picker for its inner edit.
QWidget* owner(QWidget* widget) {
    while (widget != nullptr && widget->parentWidget() != nullptr && widget->parentWidget()->focusProxy() == widget)
        widget = widget->parentWidget();
    return widget;
}

QWidget* focusedControl() {
    return owner(QApplication::focusWidget());
}

// An unchecked radio button of an exclusive group: Tab stops at the group's checked button, and the
// arrow keys move the check inside the group.
bool reachedByArrows(QWidget* widget) {
    const auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button == nullptr || !button->isCheckable() || button->isChecked())
        return false;
    return button->autoExclusive() || (button->group() != nullptr && button->group()->exclusive());
}

// The controls of `page` that Tab should reach: shown, enabled, taking the focus by Tab (a date
// picker's inner edit hands its focus to the picker).
QList<QWidget*> tabStops(QWidget* page) {
    QList<QWidget*> stops;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && owner(w) == w &&
            w->focusProxy() == nullptr && !reachedByArrows(w))
            stops.append(w);
    }
    return stops;
}

} // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    BoxRecorder m_boxes;

    COlvixDlg::Options options() const { return {m_dir->filePath(QStringLiteral("config.ini")), QString()}; }

    // Shown and active, so that its keys reach it.
    static bool showActive(COlvixDlg& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

private slots:
    void initTestCase() {
        qApp->installEventFilter(&m_boxes);
        qputenv("OLVIX_INSTANCE_NAME",
                QByteArray("olvix-keys-") + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("OLVIX_VIRTUAL_HID", "1");
    }

    void init() {
        delete m_dir;
        m_dir = new QTemporaryDir;
        qputenv("OLVIX_VIRTUAL_HID_DIR", m_dir->filePath(QStringLiteral("virtual")).toLocal8Bit());
        qputenv("NIMBREL_ROOT", m_dir->filePath(QStringLiteral("root")).toLocal8Bit());
        m_boxes.boxes.clear();
    }

    void cleanupTestCase() { delete m_dir; }

    // What a screen reader and the tooltip say of each button, and the key it offers.
    void buttonNamesAndKeys_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("1000") << 1000 << "System information"
                              << "Ctrl+1";
        QTest::newRow("1001") << 1001 << "Parameters"
                              << "Ctrl+2";
        QTest::newRow("1002") << 1002 << "Chart"
                              << "Ctrl+3";
        QTest::newRow("1003") << 1003 << "Data table"
                              << "Ctrl+4";
        QTest::newRow("1004") << 1004 << "History"
                              << "Ctrl+5";
        QTest::newRow("1005") << 1005 << "Save PDF"
                              << "Ctrl+6";
        QTest::newRow("1006") << 1006 << "Save Excel"
                              << "Ctrl+7";
        QTest::newRow("1008") << 1008 << "Close"
                              << "Ctrl+Q";
        QTest::newRow("1063") << 1063 << "Minimize"
                              << "Ctrl+M";
        QTest::newRow("Help (1067)") << 1067 << "Help"
                                     << "F1";
    }

    void buttonNamesAndKeys() {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(QString, key);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        CxSkinButton* button = id == 1067 ? window.sysInfoPage()->helpButton() : window.button(id);
        QVERIFY(button != nullptr);
        QCOMPARE(button->toolTip(), QStringLiteral("%1 (%2)").arg(name, key));
        QCOMPARE(button->accessibleName(), name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        if (id != 1067) {
            // The page buttons' own keys, which screen readers announce with the button.
            QCOMPARE(button->shortcut(), QKeySequence::fromString(key));
            QVERIFY(accessible->actionInterface() != nullptr);
            QCOMPARE(accessible->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                     QStringList{key});
        }
    }

    // Ctrl+1 to Ctrl+5 show their page and check its button as a click does, whatever page shows and
    // wherever the focus is, and never give a button the focus.
    void pageKeys_data() {
        QTest::addColumn<int>("digit");
        QTest::addColumn<int>("startId");
        QTest::addColumn<bool>("focusInPage");
        for (int digit = 1; digit <= 5; ++digit) {
            const int start = digit == 3 ? 1001 : 1002;
            QTest::addRow("Ctrl+%d from page %d", digit, start) << digit << start << false;
        }
        QTest::newRow("Ctrl+3 while typing on the parameter page") << 3 << 1001 << true;
        QTest::newRow("Ctrl+1 while typing on the parameter page") << 1 << 1001 << true;
    }

    void pageKeys() {
        QFETCH(int, digit);
        QFETCH(int, startId);
        QFETCH(bool, focusInPage);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        QTest::mouseClick(window.button(startId), Qt::LeftButton);
        QTRY_VERIFY(window.button(startId)->getCheck());
        QWidget* target = &window;
        if (focusInPage) {
            auto* edit = typingField(window.visiblePage());
            QVERIFY(edit != nullptr);
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
            target = edit;
        }

        QTest::keyClick(target, Qt::Key(Qt::Key_0 + digit), Qt::ControlModifier);
        const int id = 999 + digit;
        QTRY_COMPARE(window.visiblePage()->objectName(), QLatin1String(kPageNames[digit - 1]));
        QTRY_VERIFY(window.button(id)->getCheck());
        QVERIFY(accessibleChecked(window.button(id)));
        for (int other = 1000; other <= 1004; ++other) {
            if (other != id) {
                QTRY_VERIFY(!window.button(other)->getCheck());
                QVERIFY(!accessibleChecked(window.button(other)));
            }
        }
        // The keyboard is on the page now shown, not on the page left.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        QVERIFY2(window.visiblePage() == focus || window.visiblePage()->isAncestorOf(focus),
                 qPrintable(focus->objectName()));
        for (int button : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1008, 1063})
            QVERIFY2(!window.button(button)->hasFocus(), qPrintable(QString::number(button)));
        QVERIFY(m_boxes.boxes.isEmpty());
    }

    // A screen reader sees the page buttons as radio buttons with the checked state of the page shown,
    // and its Press shows the page as a click does: the old button is no longer checked.
    void screenReaderPressShowsThePage() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.button(1003));
        QVERIFY(table != nullptr);
        QCOMPARE(table->role(), QAccessible::RadioButton);
        QVERIFY(table->state().checkable);
        QVERIFY(!table->state().checked);
        QVERIFY(accessibleChecked(window.button(1000)));
        QCOMPARE(QAccessible::queryAccessibleInterface(window.button(1008))->role(), QAccessible::Button);

        table->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(window.visiblePage()->objectName(), QStringLiteral("CDlgTable"));
        QVERIFY(table->state().checked);
        QTRY_VERIFY(!accessibleChecked(window.button(1000)));
        QTRY_VERIFY(!window.button(1000)->getCheck());
    }

    // Every control of every page that the keyboard reaches has a name a screen reader says; the
    // fields of the parameter page are named by their labels.
    void everyControlIsNamed() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        for (int id = 1000; id <= 1004; ++id) {
            window.showPage(id);
            for (QWidget* control : tabStops(window.visiblePage()))
                QVERIFY2(!heardName(control).isEmpty(),
                         qPrintable(QStringLiteral("%1 on %2")
                                        .arg(control->metaObject()->className(), window.visiblePage()->objectName())));
        }
        const QList<QPair<int, QString>> labelled = {
            {1064, "Start Delay"},         {1006, "Upper Limit Alarm"}, {1005, "Lower Limit Alarm"},
            {1078, "Product Name"},        {1014, "Quantity"},          {1036, "Period of validity"},
            {1073, "Product Information"}, {1020, "Delivery Company"},  {1035, "Date Of Delivery"},
        };
        for (const auto& [id, name] : labelled)
            QCOMPARE(heardName(window.parametersPage()->control(id)), name);
    }

    // Tab goes round each page and back to where it started: every control once, none a trap (the
    // tables are left by Tab), and a limit field is one stop (its arrows are not a stop of their own).
    void tabGoesRoundEachPage_data() {
        QTest::addColumn<int>("id");
        for (int id = 1000; id <= 1004; ++id)
            QTest::addRow("%s", kPageNames[id - 1000]) << id;
    }

    void tabGoesRoundEachPage() {
        QFETCH(int, id);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        window.button(id)->activate();
        QTRY_COMPARE(window.visiblePage()->objectName(), QLatin1String(kPageNames[id - 1000]));
        QWidget* page = window.visiblePage();
        const QList<QWidget*> stops = tabStops(page);
        if (stops.isEmpty())
            return;
        QWidget* first = focusedControl();
        QVERIFY(first != nullptr && page->isAncestorOf(first));
        QList<QWidget*> reached{first};
        // A date picker takes Tab through its day, month and year before it lets the focus go on.
        for (int presses = 0; presses <= 4 * stops.size(); ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = focusedControl();
            QVERIFY(now != nullptr);
            if (now == first)
                break;
            if (now == reached.constLast() && qobject_cast<QDateTimeEdit*>(now) != nullptr)
                continue;
            QVERIFY2(!reached.contains(now), qPrintable(QStringLiteral("reached twice: ") + now->objectName()));
            QVERIFY2(page->isAncestorOf(now), qPrintable(QStringLiteral("left the page: ") + now->objectName()));
            reached.append(now);
        }
        QCOMPARE(focusedControl(), first);
        for (QWidget* stop : stops)
            QVERIFY2(reached.contains(stop), qPrintable(QStringLiteral("never reached: ") + stop->objectName()));
    }

    // Ctrl+6 and Ctrl+7 open the save popup of their report as the buttons do; Escape closes it and
    // nothing is written.
    void saveKeysOpenThePopup_data() {
        QTest::addColumn<int>("digit");
        QTest::addColumn<QString>("confirmText");
        QTest::newRow("Ctrl+6") << 6 << "Save PDF";
        QTest::newRow("Ctrl+7") << 7 << "Save Excel";
    }

    void saveKeysOpenThePopup() {
        QFETCH(int, digit);
        QFETCH(QString, confirmText);
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        const QString pdfPath = window.pdfPage()->destinationPath;
        QString shownText;
        bool closedByEscape = false;
        onNextModal<CPopupDlg>([&](CPopupDlg* popup) {
            shownText = popup->findChild<QPushButton*>(QStringLiteral("confirmButton"))->text();
            QTest::keyClick(popup, Qt::Key_Escape);
            closedByEscape = !popup->isVisible() && popup->result() == QDialog::Rejected;
        });
        QTest::keyClick(&window, Qt::Key(Qt::Key_0 + digit), Qt::ControlModifier);
        QTRY_COMPARE(shownText, confirmText);
        QTRY_VERIFY(closedByEscape);
        QTRY_VERIFY(window.button(999 + digit)->getCheck());
        QVERIFY(window.isVisible());
        QCOMPARE(window.pdfPage()->destinationPath, pdfPath);
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("root/Data")))
                    .entryList({QStringLiteral("*.pdf"), QStringLiteral("*.xls")}, QDir::Files)
                    .isEmpty());
        QVERIFY(m_boxes.boxes.isEmpty()); // cancelled: no report, no message
    }

    void closeAndMinimiseKeys() {
        {
            COlvixDlg window(options());
            QVERIFY(window.OnInitDialog());
            QVERIFY(showActive(window));
            QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
            QTRY_VERIFY(window.isMinimized());
            QVERIFY(window.isVisible());
        }
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window.isVisible());
        // Closed as by the close button: the settings were written.
        QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("config.ini"))));
    }

    // Escape closes the popup and About and nothing else: not the window, not a page.
    void escapeLeavesTheWindowAlone() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(window.visiblePage()->objectName(), QStringLiteral("CDlgParameters"));
        auto* edit = typingField(window.visiblePage());
        QVERIFY(edit != nullptr);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::qWait(300);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QCOMPARE(window.visiblePage()->objectName(), QStringLiteral("CDlgParameters"));
        QVERIFY(window.button(1001)->getCheck());
        QVERIFY(m_boxes.boxes.isEmpty());
    }

    // F1 from any page and the Help button open the Help folder; when that cannot be done, an error box
    // over the main window names the folder.
    void help_data() {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<QString>("expectedError"); // empty: the folder was opened
        QTest::newRow("F1 on the chart page, opened") << true << true << true << QString();
        QTest::newRow("button, opened") << false << true << true << QString();
        // The test platform has no program for file:// URLs, as a desktop without a file manager.
        QTest::newRow("F1, nothing to open folders with")
            << true << true << false << "The Help folder could not be opened: no program to show folders";
        QTest::newRow("button, nothing to open folders with")
            << false << true << false << "The Help folder could not be opened: no program to show folders";
        QTest::newRow("F1, no Help folder") << true << false << true << "The Help folder does not exist:";
    }

    void help() {
        QFETCH(bool, byKey);
        QFETCH(bool, folderExists);
        QFETCH(bool, fileManager);
        QFETCH(QString, expectedError);
        const QString folder = m_dir->filePath(QStringLiteral("program/Help"));
        if (folderExists)
            QVERIFY(QDir().mkpath(folder));
        FolderOpener opener;
        if (fileManager)
            QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        QVERIFY(showActive(window));
        window.sysInfoPage()->setHelpFolderPath(folder);
        if (byKey) {
            QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
            QTRY_COMPARE(window.visiblePage()->objectName(), QStringLiteral("CDlgGraph"));
            QTest::keyClick(&window, Qt::Key_F1);
        } else {
            QTest::mouseClick(window.sysInfoPage()->helpButton(), Qt::LeftButton);
        }

        if (expectedError.isEmpty()) {
            QTRY_COMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
            QVERIFY(m_boxes.boxes.isEmpty());
            return;
        }
        QTRY_COMPARE(m_boxes.boxes.size(), 1);
        const BoxRecorder::Box& box = m_boxes.boxes.constFirst();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QVERIFY2(box.text.startsWith(expectedError), qPrintable(box.text));
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(folder)), qPrintable(box.text));
        // Over the main window, whichever page asked.
        QCOMPARE(box.transientParent, window.windowHandle());
        QVERIFY(opener.opened.isEmpty());
    }

    // The window asks the platform for an alpha channel, and its rendering (children painted in) is
    // transparent exactly where the background picture is black and opaque everywhere else. Without
    // them a compositor shows the cut-out corners as black squares. (The test platform keeps no alpha
    // in its own window pictures; TestWindowWayland looks at a real compositor's screen.)
    void outsideOfTheShapeIsTransparent() {
        COlvixDlg window(options());
        QVERIFY(window.OnInitDialog());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage background = loadBitmap(129).toImage().scaled(1024, 768).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!background.isNull());
        const QList<QPoint> corners{{0, 0}, {1023, 0}, {0, 767}, {1023, 767}};
        for (const QPoint& corner : corners)
            QCOMPARE(background.pixel(corner) & 0xFFFFFFu, 0u); // the picture cuts the corners off

        QVERIFY(window.windowHandle()->requestedFormat().hasAlpha());
        QImage shown;
        QTRY_VERIFY((shown = window.grab().toImage()).size() == QSize(1024, 768));
        QVERIFY(shown.hasAlphaChannel());
        shown = shown.convertToFormat(QImage::Format_ARGB32);
        for (const QPoint& corner : corners)
            QCOMPARE(qAlpha(shown.pixel(corner)), 0);
        int seeThroughInside = 0, opaqueOutside = 0;
        for (int y = 0; y < 768; ++y) {
            const QRgb* picture = reinterpret_cast<const QRgb*>(background.constScanLine(y));
            const QRgb* pixels = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < 1024; ++x) {
                const bool outside = (picture[x] & 0xFFFFFFu) == 0;
                if (outside && qAlpha(pixels[x]) != 0)
                    ++opaqueOutside;
                else if (!outside && qAlpha(pixels[x]) != 255)
                    ++seeThroughInside;
            }
        }
        QCOMPARE(opaqueOutside, 0);
        QCOMPARE(seeThroughInside, 0);
    }
};

QTEST_MAIN(TestWindowKeys)
#include "TestWindowKeys.moc"
