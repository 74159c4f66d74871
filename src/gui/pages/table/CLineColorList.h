#pragma once

#include <QColor>
#include <QTableWidget>

#include <cstdint>
#include <map>
#include <optional>

// A report-style list whose rows can each have their own text and background colour.
//
// The colours are kept by row position, not by the data in the row: a row without an entry is drawn with
// the list's default colours, and an entry applies to whatever row stands at that position, to every
// column of it. Entries are never removed; a new value for a row replaces the old one. The owner sets the
// colours of every row each time it refills the list.
class CLineColorList : public QTableWidget {
    Q_OBJECT
public:
    struct RowColors {
        QColor text;
        QColor background;
    };

    explicit CLineColorList(QWidget* parent = nullptr);

    // Stores the colours of a row (adding or replacing its entry). Does not redraw; the caller asks the
    // list to redraw the row afterwards.
    void SetRowColors(std::uint32_t row, const QColor& text, const QColor& background);

    // The entry of a row, if it has one.
    std::optional<RowColors> rowColors(std::uint32_t row) const;

    // Repaints one row at once.
    void redrawRow(int row);

private:
    std::map<std::uint32_t, RowColors> m_rowColors;
};
