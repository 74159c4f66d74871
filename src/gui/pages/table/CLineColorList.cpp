/*
 * Draws a table whose text and background colours belong to row positions. The owner stores a pair
 * through SetRowColors; when the view paints a cell, its delegate looks the pair up with rowColors
 * and puts it into the style option. Storing alone repaints nothing, so redrawRow or an update of
 * the viewport has to follow.
 */
#include "gui/pages/table/CLineColorList.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace {

// Draws each cell with the colours of its row, where the list has an entry for it.
class RowColorDelegate : public QStyledItemDelegate {
public:
    explicit RowColorDelegate(CLineColorList* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // Must come first: it fills the option from the item's data and could replace the colours
        // set below.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() < 0)
            return;
        if (const auto colors = m_list->rowColors(static_cast<std::uint32_t>(index.row()))) {
            option->palette.setColor(QPalette::Text, colors->text);
            option->backgroundBrush = colors->background;
        }
    }

private:
    const CLineColorList* m_list;
};

} // namespace

CLineColorList::CLineColorList(QWidget* parent) : QTableWidget(parent) {
    // setItemDelegate takes no ownership; the delegate is deleted as a child of the list.
    setItemDelegate(new RowColorDelegate(this));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
}

void CLineColorList::SetRowColors(std::uint32_t row, const QColor& text, const QColor& background) {
    m_rowColors[row] = RowColors{text, background};
}

std::optional<CLineColorList::RowColors> CLineColorList::rowColors(std::uint32_t row) const {
    const auto it = m_rowColors.find(row);
    if (it == m_rowColors.end())
        return std::nullopt;
    return it->second;
}

void CLineColorList::redrawRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // Column 0 supplies only the top and height; the width is the whole viewport, so the row is
    // covered across all its columns.
    const QRect first = visualRect(model()->index(row, 0));
    viewport()->update(QRect(0, first.top(), viewport()->width(), first.height()));
}
