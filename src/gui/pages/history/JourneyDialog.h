#pragma once

#include "analysis/Journey.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The journey of a product batch in a window of its own: the verdict on top, the chart of every leg
// (JourneyChart.h) and under it the figures in lines as olvix-cli journey prints them, the notes
// (downloads left out, tables that cannot be trusted) first. "Save PDF..." writes the journey PDF; Escape or "Close" closes.
class JourneyDialog : public QDialog {
    Q_OBJECT

public:
    // `notes`: lines shown above the figures, such as the downloads of the batch that could not be taken.
    JourneyDialog(Journey journey, QStringList notes, QWidget* parent = nullptr);

    const Journey& journey() const { return m_journey; }
    QString figuresText() const;

    // Writes the journey PDF to `path`; false with the reason in words in `error`.
    bool savePdf(const QString& path, QString* error) const;

private:
    void onSavePdf();
    QString suggestedName() const;

    Journey m_journey;
    QLabel* m_verdict = nullptr;
    QPlainTextEdit* m_figures = nullptr;
    QPushButton* m_saveButton = nullptr;
};
