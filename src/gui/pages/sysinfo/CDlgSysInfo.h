#pragma once

#include "gui/widgets/PageBackground.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>

class CxSkinButton;
class QLabel;

// The system information page (860 x 700): the product and company lines of the settings, the Help
// button that opens the Help folder beside the program, and, for a connected logger whose serial
// number is above 0x800000, the Reset button that erases its recorded data after a confirmation
// (it posts UM_CLEAR_DEVICE to the main window).
class CDlgSysInfo : public QWidget {
    Q_OBJECT

public:
    // The page's pictures: its background and the Help and Reset buttons.
    static constexpr int kBackgroundBitmap = 158;
    static constexpr int kHelpBitmap = 177;
    static constexpr int kResetBitmap = 178;

    CDlgSysInfo(const QString& productInfo, const QString& companyInfo, QObject* mainWindow, QWidget* parent = nullptr);

    // Shows the Reset button beside Help only for a connected logger above serial 0x800000;
    // otherwise Help stands alone in the centre.
    void UpdateResetButton(bool deviceConnected, std::uint32_t serialNumber);

    // The archive line under the company line: hidden (< 0) when no archive is set, else how many
    // downloads wait to be pushed; `error`, when some wait, says why (its tool tip).
    void SetArchiveWaiting(int waiting, const QString& error = QString());
    QString archiveText() const;
    bool archiveLineShown() const;

    CxSkinButton* helpButton() const { return m_help; }
    CxSkinButton* resetButton() const { return m_reset; }
    QString infoText() const;

    // The Help folder beside the program.
    static QString helpFolder();
    // The folder that Help opens (by default helpFolder()).
    void setHelpFolderPath(const QString& path) { m_helpFolder = path; }

    // Has the desktop show the Help folder. When the folder is missing or no program to show it can be
    // started, an error box owned by the main window names the folder.
    void OpenHelpFolder();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onReset();

    QObject* m_mainWindow;
    PageBackground m_background{kBackgroundBitmap};
    QLabel* m_info;
    QLabel* m_archive;
    CxSkinButton* m_help;
    CxSkinButton* m_reset;
    QString m_helpFolder;
};
