/*
 * Builds a fixed-size page with a text label and two bitmap buttons, and paints its background.
 * The help button opens a local folder through the desktop. The reset button carries nothing out
 * itself: after a confirmation it queues an event for the main window. Its visibility depends on
 * the connection state and serial number last passed to UpdateResetButton, so the caller has to
 * report changes of either.
 */
#include "config/CDlgSysInfo.h"

#include "platform/Paths.h"
#include "platform/UserMessages.h"
#include "widgets/Bitmaps.h"
#include "widgets/CxSkinButton.h"
#include "widgets/SelfClosingMessageBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QUrl>

CDlgSysInfo::CDlgSysInfo(const QString& productInfo, const QString& companyInfo, QObject* mainWindow, QWidget* parent)
    : QWidget(parent), m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("CDlgSysInfo"));
    setGeometry(0, 0, 860, 700);

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("1011"));
    m_info->setGeometry(0, 580, 860, 40);
    m_info->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); background: transparent;"));
    m_info->setText(productInfo + QStringLiteral("\r\n") + companyInfo);

    m_help = new CxSkinButton(CxSkinButton::PushButton, this);
    m_help->setObjectName(QStringLiteral("1067"));
    const QPixmap help = loadBitmap(177);
    m_help->applySkin(help, help, help, help, help, true);
    m_help->setGeometry(340, 500, 96, 53);
    connect(m_help, &CxSkinButton::clicked, this, &CDlgSysInfo::onHelp);

    m_reset = new CxSkinButton(CxSkinButton::PushButton, this);
    m_reset->setObjectName(QStringLiteral("1030"));
    const QPixmap reset = loadBitmap(178);
    m_reset->applySkin(reset, reset, reset, reset, reset, true);
    m_reset->setGeometry(440, 500, 96, 53);
    connect(m_reset, &CxSkinButton::clicked, this, &CDlgSysInfo::onReset);

    // Starts in the disconnected state: the reset button stays hidden until a caller reports a
    // suitable logger.
    UpdateResetButton(false, 0);
}

QString CDlgSysInfo::infoText() const {
    return m_info->text();
}

QString CDlgSysInfo::helpFolder() {
    return programDir() + QStringLiteral("/Help");
}

// The comparison is strict: serial number 0x800000 hides the button, 0x800001 shows it. Alone, the
// help button sits at x = 390, midway between the paired positions 340 and 440.
void CDlgSysInfo::UpdateResetButton(bool deviceConnected, std::uint32_t serialNumber) {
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

void CDlgSysInfo::onHelp() {
    // The folder is opened by the desktop's file manager; no command line is built.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpFolder()));
}

void CDlgSysInfo::onReset() {
    QWidget* owner = window();
    if (!ProgramMessageBox::confirmWarning(owner, QStringLiteral("Empty All Data?")))
        return;
    // postEvent takes ownership of the heap-allocated event and returns before it is handled.
    if (m_mainWindow != nullptr)
        QCoreApplication::postEvent(m_mainWindow, new UserMessageEvent(UserMessage::UM_CLEAR_DEVICE));
}

void CDlgSysInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_background.paint(painter, rect()))
        painter.fillRect(rect(), QColor(30, 70, 120));
}
