#include "report/WorkbookReader.h"

#include "report/ZipArchive.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

// "C12" -> row 12, column 3.
bool cellReference(QStringView ref, int* row, int* column) {
    int c = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z') && c <= kMaxColumn)
        c = c * 26 + (ref[i++].unicode() - 'A' + 1);
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || c > kMaxColumn || r < 1 || r > kMaxRow)
        return false;
    *row = r;
    *column = c;
    return true;
}

// The texts of the shared strings table, in order: each <si>'s <t> pieces joined.
bool sharedStrings(const QByteArray& xml, QStringList* strings) {
    QXmlStreamReader reader(xml);
    QString current;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("si")) {
            inItem = true;
            current.clear();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("t") && inItem) {
            current += reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (reader.isStartElement() && reader.name() == QLatin1String("rPh")) {
            reader.skipCurrentElement(); // a phonetic reading is not part of the text
        } else if (reader.isEndElement() && reader.name() == QLatin1String("si")) {
            strings->append(current);
            inItem = false;
        }
    }
    return !reader.hasError();
}

} // namespace

bool WorkbookReader::read(const QByteArray& file, QString* error) {
    m_subject.clear();
    m_keywords.clear();
    m_cells.clear();
    const auto fail = [error](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    ZipArchive zip;
    QString why;
    if (!zip.open(file, &why))
        return fail(why);
    QByteArray content;
    QStringList strings;
    if (zip.contains(QStringLiteral("xl/sharedStrings.xml"))) {
        if (!zip.entry(QStringLiteral("xl/sharedStrings.xml"), &content, &why))
            return fail(why);
        if (!sharedStrings(content, &strings))
            return fail(QStringLiteral("its shared strings are damaged"));
    }
    if (!zip.entry(QStringLiteral("xl/worksheets/sheet1.xml"), &content, &why))
        return fail(why);
    QXmlStreamReader sheet(content);
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement() || sheet.name() != QLatin1String("c"))
            continue;
        int row = 0;
        int column = 0;
        if (!cellReference(sheet.attributes().value(QLatin1String("r")), &row, &column))
            return fail(QStringLiteral("its sheet names a cell that cannot be"));
        const QString type = sheet.attributes().value(QLatin1String("t")).toString();
        QString value;
        QString inlineText;
        while (sheet.readNextStartElement()) {
            if (sheet.name() == QLatin1String("v"))
                value = sheet.readElementText();
            else if (sheet.name() == QLatin1String("is"))
                inlineText = sheet.readElementText(QXmlStreamReader::IncludeChildElements);
            else
                sheet.skipCurrentElement();
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= strings.size())
                return fail(QStringLiteral("its sheet refers to a shared string it does not have"));
            value = strings.at(index);
        } else if (type == QLatin1String("inlineStr")) {
            value = inlineText;
        }
        m_cells[{row, column}] = value;
    }
    if (sheet.hasError())
        return fail(QStringLiteral("its sheet is damaged: ") + sheet.errorString());

    if (zip.contains(QStringLiteral("docProps/core.xml"))) {
        if (!zip.entry(QStringLiteral("docProps/core.xml"), &content, &why))
            return fail(why);
        QXmlStreamReader core(content);
        while (!core.atEnd()) {
            core.readNext();
            if (!core.isStartElement())
                continue;
            if (core.name() == QLatin1String("subject"))
                m_subject = core.readElementText();
            else if (core.name() == QLatin1String("keywords"))
                m_keywords = core.readElementText();
        }
        if (core.hasError())
            return fail(QStringLiteral("its document properties are damaged: ") + core.errorString());
    }
    return true;
}

QString WorkbookReader::cell(int row, int column) const {
    const auto found = m_cells.find({row, column});
    return found != m_cells.end() ? found->second : QString();
}

bool WorkbookReader::hasCell(int row, int column) const {
    return m_cells.find({row, column}) != m_cells.end();
}
