#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

// The About box: "About Olvix", the program icon, "Olvix, Version 1.0", a copyright line and OK.
// Placed in pixels as the original dialog-unit layout gives them for an 8-point dialog font.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The text of the About entry of the main window's menu.
    static QString menuEntryText(); // "&About Olvix..."

    // The program icon (picture 128), which the About box, the window and the application show.
    static QIcon programIcon();

private:
    QLabel* m_icon;
    QLabel* m_versionText;
    QLabel* m_copyrightText;
    QPushButton* m_okButton;
};
