/*
 * Lays out the fixed-size About box and supplies the program's icon and menu text. Positions are
 * written in dialog units and turned into pixels by dialogUnits; the icon alone keeps a size in
 * pixels. The two static functions need no dialog, so other windows can use them without making
 * one.
 */
#include "gui/app/CAboutDlg.h"

#include "gui/widgets/Bitmaps.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// Dialog units of an 8-point dialog font in pixels: 6 / 4 across, 13 / 8 down.
QRect dialogUnits(int x, int y, int width, int height) {
    // Adding half the divisor rounds to the nearest pixel: 113 units across are 169.5 and give
    // 170, where plain division gives 169.
    const auto across = [](int units) { return (units * 6 + 2) / 4; };
    const auto down = [](int units) { return (units * 13 + 4) / 8; };
    return QRect(across(x), down(y), across(width), down(height));
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), m_icon(new QLabel(this)), m_versionText(new QLabel(QStringLiteral("Olvix, Version 1.0"), this)),
      m_copyrightText(new QLabel(QStringLiteral("Copyright (C) 2026"), this)),
      m_okButton(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("About Olvix"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(dialogUnits(0, 0, 170, 62).size());

    m_icon->setObjectName(QStringLiteral("aboutIcon"));
    // Only the corner is converted, to (21, 23).
    m_icon->setGeometry(QRect(dialogUnits(14, 14, 0, 0).topLeft(), QSize(32, 32)));
    m_icon->setPixmap(programIcon().pixmap(QSize(32, 32)));

    m_versionText->setObjectName(QStringLiteral("aboutVersion"));
    m_versionText->setGeometry(dialogUnits(42, 14, 114, 8));
    m_copyrightText->setObjectName(QStringLiteral("aboutCopyright"));
    m_copyrightText->setGeometry(dialogUnits(42, 26, 114, 8));

    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setGeometry(dialogUnits(113, 41, 50, 14));
    // Enter presses OK as well, which ends the dialog through accept().
    m_okButton->setDefault(true);
    m_okButton->setFocus();
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

QIcon CAboutDlg::programIcon() {
    return QIcon(loadBitmap(Bitmap::kProgramIcon));
}

QString CAboutDlg::menuEntryText() {
    return QStringLiteral("&About Olvix...");
}
