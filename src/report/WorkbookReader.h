#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <utility>

// Reads back what the workbook report of this program holds: the document properties' subject and
// keywords and the cells of its sheet. The zip is read through libzip, and the sheet and its shared
// strings are found as spreadsheet programs find them, by following the package's relationships to the
// workbook and the workbook's to its sheet, never by a part's usual name: a sheet relinked to another
// part is read from that part. A workbook of more than one sheet, and any other file, is refused with
// the reason.
class WorkbookReader {
public:
    // False when `file` cannot be read as such a workbook; `error` then says why, in words.
    bool read(const QByteArray& file, QString* error);

    const QString& subject() const { return m_subject; }
    const QString& keywords() const { return m_keywords; }
    // The cell at a row and column counted from 1 as on the sheet: a text, or a number as written in
    // the file (a date is its day number); empty when the sheet has no such cell.
    QString cell(int row, int column) const;
    bool hasCell(int row, int column) const;

private:
    QString m_subject;
    QString m_keywords;
    std::map<std::pair<int, int>, QString> m_cells;
};
