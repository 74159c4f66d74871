/*
 * Sizes and places the controls of a modal save-path dialog in dialog units, and passes one path
 * between savePath and the edit. exec() loads savePath into the edit on each run, so a caller sets
 * the members first. Browsing writes the chosen file to both at once, whereas typed text reaches
 * savePath only when the confirm button is pressed.
 */
#include "gui/app/CPopupDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Dialog units of the dialog's font in pixels: a quarter of the average width of the Latin letters
// across, an eighth of the line height down.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // 52 letters over 26 give twice the average width, so adding 1 and halving rounds it: an
        // advance of 338 gives 13, then 7.
        m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        m_baseY = metrics.height();
    }
    // Adding half the divisor rounds to the nearest pixel: 6 units at a base of 7 are 10.5 pixels
    // and give 11.
    int across(int units) const { return (units * m_baseX + 2) / 4; }
    int down(int units) const { return (units * m_baseY + 4) / 8; }
    // Width and height are converted by themselves, not as differences of edges, so controls of
    // equal units get equal pixel sizes wherever they stand.
    QRect rect(int x, int y, int width, int height) const {
        return QRect(across(x), down(y), across(width), down(height));
    }

private:
    int m_baseX = 6;
    int m_baseY = 13;
};

} // namespace

CPopupDlg::CPopupDlg(QWidget* parent)
    : QDialog(parent), m_pathEdit(new QLineEdit(this)),
      m_browseButton(new QPushButton(QStringLiteral("Browser"), this)),
      m_confirmButton(new QPushButton(QStringLiteral("Save"), this)) {
    setObjectName(QStringLiteral("CPopupDlg"));
    setWindowTitle(QStringLiteral("Save"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("Nimbus Roman"), QStringLiteral("DejaVu Serif")});
    font.setPointSize(8);
    setFont(font);

    // Measured from the same font the dialog was just given; another font here would let the texts
    // outgrow their controls.
    const DialogUnits units(font);
    setFixedSize(units.rect(0, 0, 376, 103).size());
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setGeometry(units.rect(301, 25, 50, 14));
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    // The box has no label of its own: screen readers hear what it holds.
    m_pathEdit->setAccessibleName(QStringLiteral("Path"));
    m_pathEdit->setGeometry(units.rect(7, 25, 291, 14));
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setGeometry(units.rect(165, 47, 50, 14));
    // Enter in the path edit confirms the dialog.
    m_confirmButton->setDefault(true);

    connect(m_browseButton, &QPushButton::clicked, this, &CPopupDlg::OnBrowse);
    connect(m_confirmButton, &QPushButton::clicked, this, &CPopupDlg::OnSave);
}

void CPopupDlg::OnInitDialog() {
    m_pathEdit->setText(savePath);
    m_confirmButton->setText(confirmText);
}

int CPopupDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CPopupDlg::OnBrowse() {
    QFileDialog dialog(this, windowTitle());
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(fileFilter);
    dialog.setDefaultSuffix(defaultExtension);
    const QString current = m_pathEdit->text();
    if (!current.isEmpty()) {
        // A relative path is resolved against the working directory, so the file dialog opens in a
        // definite folder.
        const QFileInfo info(current);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    savePath = dialog.selectedFiles().constFirst();
    m_pathEdit->setText(savePath);
}

void CPopupDlg::OnSave() {
    // Taken over before accept(), so that whoever reacts to the acceptance already finds the new
    // path; an empty edit gives an empty path.
    savePath = m_pathEdit->text();
    accept();
}
