#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The save-path popup: caption "Save", the path in an edit, "Browser" for the save-file dialog and the
// confirm button ("Save PDF" or "Save Excel"). The main window sets the four members before it runs the
// dialog; Accepted means the user confirmed and savePath holds the edit's text. Escape or the close box
// cancel and leave savePath as it was.
class CPopupDlg : public QDialog {
    Q_OBJECT

public:
    explicit CPopupDlg(QWidget* parent = nullptr);

    QString defaultExtension; // "pdf" or "xls", added by the save-file dialog to a name without one
    QString fileFilter;       // "PDF(*.pdf)" or "Workbooks files(*.xls)"
    QString savePath;
    QString confirmText; // "Save PDF" or "Save Excel"

    // Puts savePath into the edit and confirmText on the confirm button, then runs the dialog.
    int exec() override;
    void OnInitDialog();

    // The save-file dialog of Browser, starting at savePath; a chosen file replaces savePath and the
    // edit's text, a cancelled dialog changes nothing. Tests find it as the active modal widget.
    void OnBrowse();
    void OnSave();

private:
    QLineEdit* m_pathEdit;
    QPushButton* m_browseButton;
    QPushButton* m_confirmButton;
};
