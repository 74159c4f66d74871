/*
 * Reads the cells, subject and keywords of a one-sheet workbook held in memory as a zip package.
 * The read follows the package's relationships to the workbook and from there to the sheet and its
 * shared strings, so part names are taken from the file and not assumed, except for the document
 * properties. Shared strings are loaded before the sheet, whose cells refer to them by position. A
 * step that fails ends the read with a reason, and the cells found are kept in a map by row and
 * column for the lookups at the end.
 */
#include "report/WorkbookReader.h"

#include "report/ZipArchive.h"

#include <QStringList>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <map>

namespace {

constexpr int kMaxRow = 1048576;
// The last column allowed, 16384, is "XFD": 24 * 676 + 6 * 26 + 4.
constexpr int kMaxColumn = 16384;

// "C12" -> row 12, column 3.
bool cellReference(QStringView ref, int* row, int* column) {
    int c = 0;
    qsizetype i = 0;
    // The letters are digits in base 26 that run from A = 1 to Z = 26, so "AB" is 1 * 26 + 2 = 28.
    // Testing c on each turn ends the loop soon after the limit is passed, before a long row of
    // letters could overflow the int.
    while (i < ref.size() && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z') && c <= kMaxColumn)
        c = c * 26 + (ref[i++].unicode() - 'A' + 1);
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    // Refuses a reference without letters ("12"), without a number ("C") or outside the grid
    // ("A0"). The outputs are written only after this test, so a refused reference leaves them as
    // they were.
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
            // An item in several formatted pieces has several <t> elements: "ab" and "c" are
            // joined to "abc".
            current += reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (reader.isStartElement() && reader.name() == QLatin1String("rPh")) {
            reader.skipCurrentElement(); // a phonetic reading is not part of the text
        } else if (reader.isEndElement() && reader.name() == QLatin1String("si")) {
            // An item without text is appended too, since cells refer to strings by index and a
            // gap would shift all the later ones.
            strings->append(current);
            inItem = false;
        }
    }
    // The loop also ends at an XML error, so only this test tells a whole table from a broken one.
    return !reader.hasError();
}

// A part named by a relationship of the part `source`: its target, relative to the source's folder
// unless it starts with "/"; empty when it leaves the package.
QString partName(const QString& source, const QString& target) {
    // From "xl/workbook.xml", the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml"
    // and "/docProps/core.xml" gives "docProps/core.xml". The package itself, source "", has no
    // slash and starts at the root.
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    QStringList path = target.startsWith(QLatin1Char('/')) || slash < 0
                           ? QStringList()
                           : source.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            if (path.isEmpty())
                return QString();
            path.removeLast();
        } else if (piece != QLatin1String(".")) {
            path.append(piece);
        }
    }
    return path.join(QLatin1Char('/'));
}

// The relationships of the part `source` ("" for the package), by id, and the target of the first
// one of each type (the type's last word: "officeDocument", "sharedStrings", ...).
struct Relationships {
    std::map<QString, QString> byId;
    std::map<QString, QString> byType;
};

bool readRelationships(const ZipArchive& zip, const QString& source, Relationships* out, QString* why) {
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels" and "" gives "_rels/.rels"; without a
    // slash the index is -1, so left(0) is empty and mid(0) is the whole name.
    const QString name =
        source.left(slash + 1) + QStringLiteral("_rels/") + source.mid(slash + 1) + QStringLiteral(".rels");
    QByteArray content;
    if (!zip.entry(name, &content, why))
        return false;
    QXmlStreamReader reader(content);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // An external target lies outside the package, so it must not be resolved to a part name.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target = partName(source, a.value(QLatin1String("Target")).toString());
        const QString type = a.value(QLatin1String("Type")).toString().section(QLatin1Char('/'), -1);
        // emplace leaves an existing key alone, so the first relationship wins for a repeated id
        // as well as for a type.
        out->byId.emplace(a.value(QLatin1String("Id")).toString(), target);
        out->byType.emplace(type, target);
    }
    if (reader.hasError()) {
        *why = QStringLiteral("its part %1 is damaged: %2").arg(name, reader.errorString());
        return false;
    }
    return true;
}

// The sheet a spreadsheet program shows of the workbook: followed from the package's relationships to
// the workbook and from the workbook's to its one sheet, and its shared strings the same way; a
// workbook of more than one sheet is none of this program's.
bool findSheet(const ZipArchive& zip, QString* sheet, QString* strings, QString* why) {
    Relationships package;
    if (!readRelationships(zip, QString(), &package, why))
        return false;
    const auto document = package.byType.find(QStringLiteral("officeDocument"));
    if (document == package.byType.end() || document->second.isEmpty()) {
        *why = QStringLiteral("it names no workbook");
        return false;
    }
    const QString book = document->second;
    QByteArray content;
    if (!zip.entry(book, &content, why))
        return false;
    QStringList ids;
    QXmlStreamReader reader(content);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("sheet")) {
            for (const QXmlStreamAttribute& a : reader.attributes()) {
                // The relationship id is the attribute with a namespace prefix, usually written
                // r:id; a plain id attribute is not taken for it.
                if (a.name() == QLatin1String("id") && !a.prefix().isEmpty())
                    ids.append(a.value().toString());
            }
        }
    }
    if (reader.hasError()) {
        *why = QStringLiteral("its workbook is damaged: ") + reader.errorString();
        return false;
    }
    if (ids.size() != 1) {
        *why = QStringLiteral("its workbook has %1 sheets, not one").arg(ids.size());
        return false;
    }
    Relationships parts;
    if (!readRelationships(zip, book, &parts, why))
        return false;
    // The sheet is looked up by the id its workbook gives, not by type, so the workbook decides
    // which part is read.
    const auto target = parts.byId.find(ids.first());
    if (target == parts.byId.end() || target->second.isEmpty()) {
        *why = QStringLiteral("its workbook names a sheet it does not have");
        return false;
    }
    *sheet = target->second;
    // A workbook without shared strings is accepted: the empty name makes read() skip the table.
    const auto shared = parts.byType.find(QStringLiteral("sharedStrings"));
    *strings = shared != parts.byType.end() ? shared->second : QString();
    return true;
}

} // namespace

bool WorkbookReader::read(const QByteArray& file, QString* error) {
    // Clearing before the first step that can fail keeps a reused reader from showing values of an
    // earlier file.
    m_subject.clear();
    m_keywords.clear();
    m_cells.clear();
    // Lets each step report and return false in one statement, also when the caller passes no
    // error string.
    const auto fail = [error](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    ZipArchive zip;
    QString why;
    if (!zip.open(file, &why))
        return fail(why);
    QString sheetName;
    QString stringsName;
    if (!findSheet(zip, &sheetName, &stringsName, &why))
        return fail(why);
    QByteArray content;
    QStringList strings;
    if (!stringsName.isEmpty()) {
        if (!zip.entry(stringsName, &content, &why))
            return fail(why);
        if (!sharedStrings(content, &strings))
            return fail(QStringLiteral("its shared strings are damaged"));
    }
    if (!zip.entry(sheetName, &content, &why))
        return fail(why);
    QXmlStreamReader sheet(content);
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement() || sheet.name() != QLatin1String("c"))
            continue;
        int row = 0;
        int column = 0;
        // A cell without an "r" attribute ends here too, as its empty reference has no letters.
        if (!cellReference(sheet.attributes().value(QLatin1String("r")), &row, &column))
            return fail(QStringLiteral("its sheet names a cell that cannot be"));
        const QString type = sheet.attributes().value(QLatin1String("t")).toString();
        QString value;
        QString inlineText;
        // Stops at the end of the <c> element. Each branch has to consume its child up to the
        // closing tag, or the loop would take that tag for the cell's end. Other children, such as
        // a formula, are skipped.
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
            // Type "s" makes the value an index from 0: "2" picks the third string. The test must
            // precede at(), which requires an index in range; an empty value fails the conversion
            // and is refused.
            if (!ok || index < 0 || index >= strings.size())
                return fail(QStringLiteral("its sheet refers to a shared string it does not have"));
            value = strings.at(index);
        } else if (type == QLatin1String("inlineStr")) {
            value = inlineText;
        }
        // A cell without a value is stored as an empty text, and a repeated reference replaces the
        // earlier one.
        m_cells[{row, column}] = value;
    }
    if (sheet.hasError())
        return fail(QStringLiteral("its sheet is damaged: ") + sheet.errorString());

    // The properties are optional: without this part the read succeeds and both texts stay empty.
    if (zip.contains(QStringLiteral("docProps/core.xml"))) {
        if (!zip.entry(QStringLiteral("docProps/core.xml"), &content, &why))
            return fail(why);
        QXmlStreamReader core(content);
        while (!core.atEnd()) {
            core.readNext();
            if (!core.isStartElement())
                continue;
            // name() leaves out the namespace prefix, so dc:subject and cp:keywords match here.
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

// Gives an empty text for a missing cell as well as for an empty one; hasCell() tells them apart.
// Rows and columns count from 1, so "C12" is cell(12, 3).
QString WorkbookReader::cell(int row, int column) const {
    const auto found = m_cells.find({row, column});
    return found != m_cells.end() ? found->second : QString();
}

bool WorkbookReader::hasCell(int row, int column) const {
    return m_cells.find({row, column}) != m_cells.end();
}
