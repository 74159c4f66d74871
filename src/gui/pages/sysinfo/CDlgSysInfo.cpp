/*
 * Builds a page of fixed-position child widgets over a painted background and keeps two of them in
 * step with state pushed in from outside. Callers report the device through UpdateResetButton and
 * the archive through SetArchiveWaiting, in any order; both only change widgets. The buttons send
 * work out: Help asks the desktop to show a folder, while Reset asks for confirmation and then
 * posts an event, so the erasing itself is left to the receiver.
 */
#include "gui/pages/sysinfo/CDlgSysInfo.h"

#include "gui/widgets/Bitmaps.h"
#include "gui/widgets/CxSkinButton.h"
#include "gui/widgets/SelfClosingMessageBox.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QUrl>

// The main window is kept as a plain pointer that the page does not own, so it must stay alive for
// as long as Reset can be clicked.
CDlgSysInfo::CDlgSysInfo(const QString& productInfo, const QString& companyInfo, QObject* mainWindow, QWidget* parent)
    : QWidget(parent), m_mainWindow(mainWindow), m_helpFolder(helpFolder()) {
    setObjectName(QStringLiteral("CDlgSysInfo"));
    setGeometry(0, 0, 860, 700);

    // White text straight on the page's picture (labels fill no background of their own). A palette,
    // not a style sheet: a style sheet brings its parser and style engine into the window's first frame.
    QPalette whiteText = palette();
    whiteText.setColor(QPalette::WindowText, QColor(255, 255, 255));
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("1011"));
    m_info->setGeometry(0, 580, 860, 40);
    m_info->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->setPalette(whiteText);
    m_info->setText(productInfo + QStringLiteral("\r\n") + companyInfo);

    m_archive = new QLabel(this);
    m_archive->setObjectName(QStringLiteral("archive"));
    m_archive->setGeometry(0, 625, 860, 20);
    m_archive->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_archive->setPalette(whiteText);
    // Stays hidden until SetArchiveWaiting gets a count of zero or more.
    m_archive->hide();

    m_help = new CxSkinButton(CxSkinButton::PushButton, this);
    m_help->setObjectName(QStringLiteral("1067"));
    const QPixmap help = loadBitmap(kHelpBitmap);
    // One picture serves all five states, stretched to the size set below. If it did not load, the
    // button paints a plain fill instead.
    m_help->applySkin(help, help, help, help, help, true);
    m_help->setGeometry(340, 500, 96, 53);
    // The pictures carry the words; screen readers get them as names. F1 (the main window's) opens Help
    // from every page.
    m_help->setAccessibleName(QStringLiteral("Help"));
    m_help->setTooltipText(
        QStringLiteral("Help (%1)").arg(QKeySequence(Qt::Key_F1).toString(QKeySequence::NativeText)));
    connect(m_help, &CxSkinButton::clicked, this, &CDlgSysInfo::OpenHelpFolder);

    m_reset = new CxSkinButton(CxSkinButton::PushButton, this);
    m_reset->setObjectName(QStringLiteral("1030"));
    const QPixmap reset = loadBitmap(kResetBitmap);
    m_reset->applySkin(reset, reset, reset, reset, reset, true);
    m_reset->setGeometry(440, 500, 96, 53);
    m_reset->setAccessibleName(QStringLiteral("Reset"));
    m_reset->setTooltipText(QStringLiteral("Reset"));
    connect(m_reset, &CxSkinButton::clicked, this, &CDlgSysInfo::onReset);

    // Start as if nothing were connected: Reset is hidden and Help moves from 340 to 390 until a
    // caller reports a device.
    UpdateResetButton(false, 0);
}

QString CDlgSysInfo::infoText() const {
    return m_info->text();
}

void CDlgSysInfo::SetArchiveWaiting(int waiting, const QString& error) {
    if (waiting < 0) {
        // The text is left as it was, so archiveText() can still return the last count.
        m_archive->hide();
        return;
    }
    if (waiting == 0)
        m_archive->setText(QStringLiteral("Archive: all downloads archived"));
    else if (waiting == 1)
        m_archive->setText(QStringLiteral("Archive: 1 download waiting"));
    else
        m_archive->setText(QStringLiteral("Archive: %1 downloads waiting").arg(waiting));
    // Setting an empty tip at zero clears the error of an earlier call.
    m_archive->setToolTip(waiting > 0 ? error : QString());
    m_archive->show();
}

QString CDlgSysInfo::archiveText() const {
    return m_archive->text();
}

bool CDlgSysInfo::archiveLineShown() const {
    // Asks about the label relative to the page, so the answer holds even while the page itself is
    // not on screen.
    return m_archive->isVisibleTo(this);
}

QString CDlgSysInfo::helpFolder() {
    return programDir() + QStringLiteral("/Help");
}

void CDlgSysInfo::UpdateResetButton(bool deviceConnected, std::uint32_t serialNumber) {
    // The limit itself does not count: 0x800000 keeps Reset hidden, 0x800001 shows it. Without a
    // connection the serial number plays no part.
    if (deviceConnected && serialNumber > 0x800000u) {
        m_reset->show();
        m_help->setGeometry(340, 500, 96, 53);
        m_reset->setGeometry(440, 500, 96, 53);
    } else {
        m_reset->hide();
        m_help->setGeometry(390, 500, 96, 53);
    }
    update();
}

void CDlgSysInfo::OpenHelpFolder() {
    // The folder is opened by the desktop's file manager; no command line is built. Without a folder,
    // or with no program that shows folders, the click would otherwise do nothing visible.
    const QString shown = QDir::toNativeSeparators(m_helpFolder);
    QString problem;
    if (!QFileInfo(m_helpFolder).isDir())
        problem = QStringLiteral("The Help folder does not exist:\n%1").arg(shown);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_helpFolder)))
        problem = QStringLiteral("The Help folder could not be opened: no program to show folders could be "
                                 "started on this desktop. Open it with a file manager:\n%1")
                      .arg(shown);
    if (!problem.isEmpty())
        ProgramMessageBox::error(window(), problem);
}

void CDlgSysInfo::onReset() {
    QWidget* owner = window();
    if (!ProgramMessageBox::confirmWarning(owner, QStringLiteral("Empty All Data?")))
        return;
    // postEvent takes ownership of the event and returns at once, so the clearing can start only
    // when the event loop delivers it.
    if (m_mainWindow != nullptr)
        QCoreApplication::postEvent(m_mainWindow, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
}

void CDlgSysInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // paint() reports whether it drew the picture; the flat blue keeps the white labels readable
    // when it did not.
    if (!m_background.paint(painter, rect()))
        painter.fillRect(rect(), QColor(30, 70, 120));
}
