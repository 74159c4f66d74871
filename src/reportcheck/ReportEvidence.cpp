/*
 * Tells what a report file, a PDF document or a workbook, carries, and says in words how a given
 * report differs from the same report made again. Reading picks the format by the file's first
 * bytes and gathers document properties and, for a PDF, its attached files. Comparing starts with
 * the raw bytes and goes into the structure only when they differ: a PDF is walked object by
 * object beside the one made again, a workbook part by part. Comparison functions return an empty
 * text for no difference, otherwise a phrase for the reader.
 */
#include "reportcheck/ReportEvidence.h"

#include "reportcheck/ZipArchive.h"

#include <QXmlStreamReader>

#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

// No file a report carries comes near this (a download is 16 KiB, its readings some hundred KiB); a
// larger one is refused before it is inflated further.
constexpr std::size_t kMaxAttachmentSize = 16 * 1024 * 1024;
// A download report carries two files, a journey report one download for each of at most 500 legs.
constexpr std::size_t kMaxAttachments = 512;
// All the files together: a report carrying more is refused before it is inflated further.
constexpr std::size_t kMaxAttachmentsSize = 64 * 1024 * 1024;

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// reason.
bool fail(QString* error, const QString& why) {
    if (error != nullptr)
        *error = why;
    return false;
}

// Stream data as it is decoded, refused once it passes a bound.
class BoundedBuffer : public Pipeline {
public:
    // The null next pipeline makes this the end of the chain, so finish() has nothing to pass on.
    explicit BoundedBuffer(std::size_t limit) : Pipeline("bounded buffer", nullptr), m_limit(limit) {}

    void write(unsigned char const* data, size_t len) override {
        // Written as a subtraction so that no sum can overflow. The stored size never exceeds the
        // limit, so the difference cannot wrap either; data that fills the limit exactly is still
        // accepted.
        if (len > m_limit - static_cast<std::size_t>(m_data.size()))
            throw std::length_error("an attached file is too large, or all of them together");
        m_data.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    }
    void finish() override {}

    const QByteArray& data() const { return m_data; }

private:
    std::size_t m_limit;
    QByteArray m_data;
};

// Opens a PDF document held in memory as it is, without repairing it: a document whose cross-reference
// or objects are damaged is refused. Warnings are not printed; throws QPDFExc.
void openPdf(QPDF& pdf, const QByteArray& file) {
    pdf.setSuppressWarnings(true);
    // Has to be set before the file is processed, because the cross-reference table is read, and
    // would be rebuilt, during that call.
    pdf.setAttemptRecovery(false);
    // The document reads from this buffer without taking it over, so `file` must outlive `pdf`.
    // The name "report" stands in for a file name in qpdf's messages.
    pdf.processMemoryFile("report", file.constData(), static_cast<size_t>(file.size()));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Fills the evidence as it goes, so after a false return it may hold the properties and the
// attachments read before the failure. Exceptions from qpdf end here and become the reason.
bool readPdfEvidence(const QByteArray& file, ReportEvidence& evidence, QString* error) {
    try {
        QPDF pdf;
        openPdf(pdf, file);
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            for (const std::string& key : info.getKeys()) {
                QPDFObjectHandle value = info.getKey(key);
                // Entries that are not strings are passed over. Keys lose their leading slash, so
                // /Subject is stored as Subject, the same key that a workbook's subject gets.
                if (value.isString())
                    evidence.properties.insert(text(key.substr(1)), text(value.getUTF8Value()));
            }
        }
        QPDFEmbeddedFileDocumentHelper files(pdf);
        std::size_t total = 0;
        for (const auto& [key, entry] : files.getEmbeddedFiles()) {
            // Checked before the next file is added: 512 files pass and a 513th is refused.
            if (evidence.attachments.size() >= kMaxAttachments)
                return fail(error, QStringLiteral("it carries too many files"));
            QPDFObjectHandle stream = entry->getEmbeddedFileStream();
            const QString name = text(entry->getFilename());
            if (!stream.isStream())
                return fail(error, QStringLiteral("its attached file %1 has no content").arg(name));
            // The bound is the smaller of the limit for one file and what is left for all. With 60
            // MiB already read the next file may hold 4 MiB, not 16. As no file can exceed what is
            // left, `total` never passes kMaxAttachmentsSize and the subtraction cannot wrap.
            BoundedBuffer content(std::min(kMaxAttachmentSize, kMaxAttachmentsSize - total));
            if (!stream.pipeStreamData(&content, 0, qpdf_dl_generalized, true))
                return fail(error, QStringLiteral("its attached file %1 cannot be read").arg(name));
            total += static_cast<std::size_t>(content.data().size());
            evidence.attachments.push_back({name, content.data()});
        }
    } catch (const std::exception& e) {
        return fail(error, QStringLiteral("it cannot be read as a PDF document (%1)").arg(text(e.what())));
    }
    return true;
}

// The text of each element of an XML part whose name is in `names` (local names), or of each
// <property name="X"> of custom properties under X.
bool readXmlProperties(const QByteArray& xml, bool custom, QMap<QString, QString>& properties) {
    QXmlStreamReader reader(xml);
    QString property;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The local name has no namespace prefix, so dc:subject and cp:keywords match as subject
        // and keywords.
        const QStringView name = reader.name();
        if (custom && name == QLatin1String("property")) {
            // Remembered until the text element inside it comes up: <property name="X"> followed
            // by an lpwstr element holding abc gives X = abc. The name is cleared once used, so a
            // second text under the same property is not taken.
            property = reader.attributes().value(QLatin1String("name")).toString();
        } else if (custom && !property.isEmpty() && name == QLatin1String("lpwstr")) {
            properties.insert(property, reader.readElementText());
            property.clear();
        } else if (!custom && (name == QLatin1String("subject") || name == QLatin1String("keywords"))) {
            const QString key =
                name == QLatin1String("subject") ? QStringLiteral("Subject") : QStringLiteral("Keywords");
            // The keys are spelled as in a PDF's information dictionary, so both kinds of report
            // yield the same names. An element nested in the text makes readElementText() raise a
            // reader error, which turns the final result into false.
            properties.insert(key, reader.readElementText());
        }
    }
    return !reader.hasError();
}

bool readWorkbookEvidence(const QByteArray& file, ReportEvidence& evidence, QString* error) {
    ZipArchive zip;
    QString why;
    if (!zip.open(file, &why))
        return fail(error, why);
    for (const auto& [part, custom] : {std::pair{QStringLiteral("docProps/core.xml"), false},
                                       std::pair{QStringLiteral("docProps/custom.xml"), true}}) {
        // A workbook may lack either part; it then simply yields no properties from it. A part
        // that is present but unreadable refuses the file.
        if (!zip.contains(part))
            continue;
        QByteArray xml;
        if (!zip.entry(part, &xml, &why))
            return fail(error, why);
        if (!readXmlProperties(xml, custom, evidence.properties))
            return fail(error, QStringLiteral("its document properties (%1) are not XML that can be read").arg(part));
    }
    return true;
}

// What each object of a report made by this program is, as a reader of the difference understands it.
class PdfObjectNames {
public:
    // The order of naming matters: the first name an object gets stays, because emplace() does not
    // replace. An object shared by several pages therefore keeps the name from the first page that
    // uses it.
    explicit PdfObjectNames(QPDF& pdf) {
        QPDFObjectHandle trailer = pdf.getTrailer();
        name(trailer.getKey("/Info"), QStringLiteral("the document information"));
        name(trailer.getKey("/Root"), QStringLiteral("the document catalog"));
        int number = 0;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            ++number;
            QPDFObjectHandle object = page.getObjectHandle();
            name(object, QStringLiteral("page %1").arg(number));
            QPDFObjectHandle contents = object.getKey("/Contents");
            // A page's drawing may be one stream or an array of them; each piece then gets the
            // same name.
            if (contents.isArray()) {
                for (QPDFObjectHandle& part : contents.getArrayAsVector())
                    name(part, QStringLiteral("the drawing of page %1").arg(number));
            } else {
                name(contents, QStringLiteral("the drawing of page %1").arg(number));
            }
            QPDFObjectHandle resources = object.getKey("/Resources");
            name(resources, QStringLiteral("the resources of page %1").arg(number));
            if (resources.isDictionary()) {
                nameAll(resources.getKey("/Font"), QStringLiteral("the report font"));
                nameAll(resources.getKey("/XObject"), QStringLiteral("a picture of page %1").arg(number));
            }
        }
        QPDFEmbeddedFileDocumentHelper files(pdf);
        for (const auto& [key, entry] : files.getEmbeddedFiles()) {
            const QString file = text(entry->getFilename());
            name(entry->getEmbeddedFileStream(), QStringLiteral("the attached file %1").arg(file));
            name(entry->getObjectHandle(), QStringLiteral("the entry of the attached file %1").arg(file));
        }
    }

    QString operator()(QPDFObjGen id) const {
        const auto it = m_names.find(id);
        // Objects without a name are still told apart by their number in the report made again,
        // such as "object 12".
        return it != m_names.end() ? it->second : QStringLiteral("object %1").arg(id.getObj());
    }

private:
    void name(QPDFObjectHandle object, const QString& what) {
        // Only indirect objects have a number of their own to be looked up by. A direct object is
        // described by the name of whatever holds it.
        if (object.isIndirect())
            m_names.emplace(object.getObjGen(), what);
    }

    // The object and every indirect object it leads to that has no name yet (a font's descriptor,
    // widths, embedded file and character map).
    void nameAll(QPDFObjectHandle object, const QString& what, int depth = 0) {
        // The depth limit bounds the recursion. A null object is what getKey() gives for a missing
        // key, so a page without fonts or pictures ends here.
        if (depth > 8 || object.isNull())
            return;
        if (object.isIndirect()) {
            // Below the top level an object that already has a name ends the branch, which stops
            // cycles and repeated walks. At depth 0 the walk goes on regardless, so that a
            // resource dictionary named earlier still has its items visited.
            if (!m_names.emplace(object.getObjGen(), what).second && depth > 0)
                return;
        }
        if (object.isStream())
            object = object.getDict();
        if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector())
                nameAll(item, what, depth + 1);
        } else if (object.isDictionary()) {
            for (const std::string& key : object.getKeys()) {
                // Following /Parent would climb out of the resource and give its name to objects
                // above it.
                if (key != "/Parent")
                    nameAll(object.getKey(key), what, depth + 1);
            }
        }
    }

    std::map<QPDFObjGen, QString> m_names;
};

// Used for workbooks; a PDF comparison builds its own wording from what the caller says the report
// was made from.
const QString kNotMade = QStringLiteral("is not what this program makes from this download");

// The decoded data of a stream; false when its filters cannot be undone within the bound.
bool decodedData(QPDFObjectHandle stream, QByteArray* data) {
    try {
        // Four times the limit of one attachment, 64 MiB, since pages, fonts and pictures pass
        // through here as well. Passing it counts as not decodable, like a broken filter.
        BoundedBuffer buffer(kMaxAttachmentSize * 4);
        if (!stream.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true))
            return false;
        *data = buffer.data();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Walks a report made again and the given document side by side from their trailers, as a viewer reads
// them: every dictionary with the same keys, every array with the same items, every stream with the same
// decoded content, every indirect object paired with one object of the other. Names the first object
// whose content a viewer would find changed; a document that passes holds what the report made again
// holds, however its file is laid out.
class PdfWalk {
public:
    PdfWalk(const PdfObjectNames& names, const QString& notMade) : m_names(names), m_notMade(notMade) {}

    // Returns an empty text when the two match, otherwise a phrase for the first difference met.
    // `where` describes the nearest enclosing object with a number and is used for direct values
    // inside it.
    QString compare(QPDFObjectHandle made, QPDFObjectHandle given, const QString& where, int depth = 0) {
        if (depth > kMaxDepth)
            return QStringLiteral("%1 is nested deeper than any report").arg(where);
        QString here = where;
        if (made.isIndirect()) {
            here = m_names(made.getObjGen());
            if (!given.isIndirect())
                return QStringLiteral("%1 %2").arg(here, m_notMade);
            // The pair is recorded before the contents are compared, so a cycle such as page,
            // /Parent, /Kids and back to the page ends at the second visit. Numbers need not agree
            // between the files, but they must stay consistent: if object 5 was paired with 9,
            // meeting it beside 9 again is a match, while meeting it beside 12 is a difference.
            const auto [it, fresh] = m_paired.emplace(made.getObjGen(), given.getObjGen());
            if (!fresh)
                return it->second == given.getObjGen() ? QString() : QStringLiteral("%1 %2").arg(here, m_notMade);
        }
        // From here on both sides are known to be of one type, so the branches below test only
        // `made`.
        if (made.getTypeCode() != given.getTypeCode())
            return QStringLiteral("%1 %2").arg(here, m_notMade);
        if (made.isStream()) {
            if (QString d = compareDictionaries(made.getDict(), given.getDict(), here, depth, true); !d.isEmpty())
                return d;
            QByteArray a;
            QByteArray b;
            const bool decoded = decodedData(made, &a) && decodedData(given, &b);
            // If either side cannot be decoded, as with a JPEG picture, whose filter lies outside
            // the generalized ones, the stored bytes are compared instead. Their sizes are
            // compared first.
            const bool same = decoded ? a == b
                                      : made.getRawStreamData()->getSize() == given.getRawStreamData()->getSize() &&
                                            sameRawData(made, given);
            return same ? QString() : QStringLiteral("%1 %2").arg(here, m_notMade);
        }
        if (made.isDictionary())
            return compareDictionaries(made, given, here, depth, false);
        if (made.isArray()) {
            const int n = made.getArrayNItems();
            // Equal lengths are required before the loop, which uses the same index in both
            // arrays.
            if (given.getArrayNItems() != n)
                return QStringLiteral("%1 %2").arg(here, m_notMade);
            for (int i = 0; i < n; ++i) {
                if (QString d = compare(made.getArrayItem(i), given.getArrayItem(i), here, depth + 1); !d.isEmpty())
                    return d;
            }
            return QString();
        }
        // What is left are simple values such as names, numbers and strings, compared in their
        // written form. The resolved form gives the value itself rather than a reference like 9 0
        // R, whose number may differ between the files.
        return made.unparseResolved() == given.unparseResolved() ? QString()
                                                                 : QStringLiteral("%1 %2").arg(here, m_notMade);
    }

private:
    static constexpr int kMaxDepth = 64;

    static bool sameRawData(QPDFObjectHandle a, QPDFObjectHandle b) {
        const std::shared_ptr<Buffer> x = a.getRawStreamData();
        const std::shared_ptr<Buffer> y = b.getRawStreamData();
        return x->getSize() == y->getSize() &&
               std::equal(x->getBuffer(), x->getBuffer() + x->getSize(), y->getBuffer());
    }

    // A stream's dictionary is compared without its length and filters, which say how the content is
    // stored, not what it is.
    QString compareDictionaries(QPDFObjectHandle made, QPDFObjectHandle given, const QString& here, int depth,
                                bool streamDictionary) {
        const auto keys = [streamDictionary](QPDFObjectHandle d) {
            std::set<std::string> k = d.getKeys();
            if (streamDictionary) {
                for (const char* storage : {"/Length", "/Filter", "/DecodeParms"})
                    k.erase(storage);
            }
            return k;
        };
        const std::set<std::string> madeKeys = keys(made);
        // Comparing the key sets first catches added and missing entries alike, so the loop can go
        // through one set and find each key in both dictionaries.
        if (madeKeys != keys(given))
            return QStringLiteral("%1 %2").arg(here, m_notMade);
        // A std::set is sorted, so when several entries differ the one reported does not depend on
        // the order in which the file lists them.
        for (const std::string& key : madeKeys) {
            if (QString d = compare(made.getKey(key), given.getKey(key), here, depth + 1); !d.isEmpty())
                return d;
        }
        return QString();
    }

    const PdfObjectNames& m_names;
    const QString m_notMade; // "is not what this program makes from <what it is made from>"
    std::map<QPDFObjGen, QPDFObjGen> m_paired; // an object of the report made again -> the given one's
};

// Called only for files whose bytes differ, so it returns a text on every path, even when the walk
// finds nothing changed.
QString pdfDifference(const QByteArray& given, const QByteArray& made, const QString& madeFrom) {
    const QString notMade = QStringLiteral("is not what this program makes from ") + madeFrom;
    try {
        QPDF m;
        openPdf(m, made);
        QPDF g;
        // Given its own handler so that a failure of the given file is reported as its own; a
        // failure to open the report made again falls to the outer one.
        try {
            openPdf(g, given);
        } catch (const std::exception& e) {
            return QStringLiteral("it cannot be read as a PDF document as made (%1)").arg(text(e.what()));
        }
        // The names come from the report made again, whose object numbers the walk looks up. The
        // walk keeps only a reference to them, so they must be declared before it and outlive it.
        const PdfObjectNames names(m);
        PdfWalk walk(names, notMade);
        QPDFObjectHandle madeTrailer = m.getTrailer();
        QPDFObjectHandle givenTrailer = g.getTrailer();
        // One walk serves both entries, so objects paired under /Info stay paired when /Root is
        // compared.
        for (const char* key : {"/Info", "/Root"}) {
            if (QString d = walk.compare(madeTrailer.getKey(key), givenTrailer.getKey(key),
                                         QStringLiteral("the trailer (the entry to the document)"));
                !d.isEmpty())
                return d;
        }
        std::set<std::string> madeKeys = madeTrailer.getKeys();
        std::set<std::string> givenKeys = givenTrailer.getKeys();
        for (std::set<std::string>* keys : {&madeKeys, &givenKeys}) {
            // These entries describe how the file is laid out and may differ between equal
            // documents. A key beyond them that only one trailer has is reported.
            for (const char* layout : {"/Size", "/Prev", "/ID", "/XRefStm"})
                keys->erase(layout);
        }
        if (madeKeys != givenKeys)
            return QStringLiteral("its trailer (the entry to the document) %1").arg(notMade);
    } catch (const std::exception& e) {
        return QStringLiteral("it cannot be compared with the report made again (%1)").arg(text(e.what()));
    }
    // Reached when the walk and the trailer keys agree although the bytes do not, which leaves the
    // way the file was written.
    return QStringLiteral("it shows what the report made again shows, but its file was written otherwise (by another "
                          "program, or with objects that no page uses)");
}

QString partName(const QString& part) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"xl/worksheets/", "the sheet"},
        {"xl/sharedStrings.xml", "the texts of the sheet"},
        {"xl/styles.xml", "the formats of the cells"},
        {"xl/workbook.xml", "the workbook's list of sheets"},
        {"xl/media/", "the chart picture"},
        {"xl/drawings/", "the placing of the chart picture"},
        {"xl/theme/", "the theme"},
        {"docProps/", "the document properties"},
        {"[Content_Types].xml", "the types of the parts"},
    };
    // Tested before the prefixes, because xl/worksheets/_rels/sheet1.xml.rels also begins with
    // xl/worksheets/ and would otherwise be called the sheet.
    if (part.endsWith(QLatin1String(".rels")))
        return QStringLiteral("%1 (the links between the parts)").arg(part);
    for (const auto& [prefix, what] : kinds) {
        // The first matching prefix decides. Entries that are whole part names work the same way,
        // and a part that matches none is given by its bare name.
        if (part.startsWith(QLatin1String(prefix)))
            return QStringLiteral("%1 (%2)").arg(part, QLatin1String(what));
    }
    return part;
}

// Goes from the plainest finding to the faintest: added parts, then missing or changed ones, then
// their order, then the packing. Each later message relies on the earlier checks having found
// nothing.
QString workbookDifference(const QByteArray& given, const QByteArray& made) {
    ZipArchive g;
    ZipArchive m;
    QString why;
    if (!m.open(made, &why))
        return QStringLiteral("the workbook made again cannot be read: ") + why;
    if (!g.open(given, &why))
        return QStringLiteral("it cannot be read as a workbook as made (%1)").arg(why);
    const QStringList givenParts = g.names();
    const QStringList madeParts = m.names();
    for (const QString& part : givenParts) {
        if (!madeParts.contains(part))
            return QStringLiteral("it holds the part %1, which the workbook made from this download has not: "
                                  "something was added")
                .arg(part);
    }
    for (const QString& part : madeParts) {
        if (!givenParts.contains(part))
            return QStringLiteral("its part %1 is missing").arg(partName(part));
        QByteArray a;
        QByteArray b;
        if (!g.entry(part, &a, &why))
            return why;
        if (!m.entry(part, &b, &why))
            return QStringLiteral("the workbook made again cannot be read: ") + why;
        // The unpacked contents are compared, so a part that was merely compressed differently
        // does not count as changed.
        if (a != b)
            return QStringLiteral("its part %1 %2").arg(partName(part), kNotMade);
    }
    // By now neither list has a name that the other lacks and the contents agree, so differing
    // lists are put down to order.
    if (givenParts != madeParts)
        return QStringLiteral("its parts are the same, in another order");
    return QStringLiteral(
        "its parts are the same, but packed otherwise (compression, dates or comments of the zip file)");
}

} // namespace

bool readReportEvidence(const QByteArray& file, ReportEvidence& evidence, QString* error) {
    // Emptied first so that nothing from a file read earlier stays. The kind is set before the
    // contents are read, so it is known even if reading then fails.
    evidence = ReportEvidence();
    if (file.startsWith("%PDF-")) {
        evidence.kind = ReportKind::Pdf;
        return readPdfEvidence(file, evidence, error);
    }
    // A zip file's first local header begins with the bytes 50 4b, which are the letters PK.
    if (file.startsWith("PK")) {
        evidence.kind = ReportKind::Workbook;
        return readWorkbookEvidence(file, evidence, error);
    }
    return fail(error, QStringLiteral("it is neither a PDF document nor a workbook"));
}

QString reportDifference(const QByteArray& given, const QByteArray& made, ReportKind kind, const QString& madeFrom) {
    if (given == made)
        return QString();
    // Tested before any parsing, because an untouched beginning allows a more exact answer: a
    // report of 1000 bytes given back with 1200, the first 1000 unchanged, is said to have 200
    // bytes following its end.
    if (given.size() > made.size() && given.startsWith(made)) {
        return QStringLiteral("%1 bytes follow the end of the report: an update or other data was appended to it")
            .arg(given.size() - made.size());
    }
    // The caller's `kind` decides how both files are opened. `madeFrom` enters only the PDF
    // wording.
    return kind == ReportKind::Pdf ? pdfDifference(given, made, madeFrom) : workbookDifference(given, made);
}
