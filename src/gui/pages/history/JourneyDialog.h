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
    // `leftOut`: the downloads of the batch that could not be taken ("left out: <file>: <why>"); the
    // journey is then not whole, and no PDF of it is saved. `notes`: other lines shown above the figures.
    JourneyDialog(Journey journey, QStringList leftOut, QStringList notes, QWidget* parent = nullptr);

    const Journey& journey() const { return m_journey; }
    QString figuresText() const;

    // Writes the journey PDF to `path`; false with the reason in words in `error`, also when a download
    // was left out: a PDF of the journey without it would look whole.
    bool savePdf(const QString& path, QString* error) const;

private:
    void onSavePdf();
    QString suggestedName() const;

    Journey m_journey;
    QStringList m_leftOut;
    QLabel* m_verdict = nullptr;
    QPlainTextEdit* m_figures = nullptr;
    QPushButton* m_saveButton = nullptr;
};
