#include "platform/ProfileFile.h"

#include "platform/AtomicFileWrite.h"
#include "platform/FileNames.h"
#include "platform/GbkCodec.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Trims spaces and tabs only: other white space (an ideographic space ending a Chinese text, say)
// belongs to the value.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// One pair of double quotes around the whole value is not part of it: "a b" reads as a b.
QString withoutQuotes(const QString& value) {
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

// At most limit UTF-16 code units, without splitting a surrogate pair at the cut.
QString truncated(const QString& text, int limit) {
    if (text.size() <= limit)
        return text;
    int length = limit;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

bool sameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)) {}

QByteArray ProfileFile::readFile() const {
    // Only a regular file is read: a FIFO or a device under the name would hold the program up.
    if (!QFileInfo(m_path).isFile())
        return QByteArray();
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ProfileFile::Content ProfileFile::parse(QByteArray data) {
    Content content;
    content.bom = data.startsWith(kUtf8Bom);
    if (content.bom)
        data.remove(0, kUtf8Bom.size());
    content.gbk = !content.bom && !isValidUtf8(data) && decodeGbk(data).has_value();

    qsizetype start = 0;
    while (start < data.size()) {
        Line line;
        qsizetype end = data.indexOf('\n', start);
        if (end < 0) {
            line.raw = data.mid(start);
            start = data.size();
        } else {
            line.raw = data.mid(start, end - start);
            line.lineBreak = QByteArrayLiteral("\n");
            start = end + 1;
        }
        // CR LF is a line break; a CR of a last line without LF stays with the line's bytes, and
        // neither belongs to the line's text.
        QByteArray bytes = line.raw;
        if (line.raw.endsWith('\r') && !line.lineBreak.isEmpty()) {
            line.raw.chop(1);
            line.lineBreak.prepend('\r');
        }
        if (bytes.endsWith('\r'))
            bytes.chop(1);

        const QString decoded = content.gbk ? decodeGbk(bytes).value_or(QString()) : QString::fromUtf8(bytes);
        const QString text = trimBlanks(decoded);
        if (text.startsWith(QLatin1Char('['))) {
            line.isSection = true;
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            line.name = trimBlanks(text.mid(1, close < 0 ? -1 : close - 1));
        } else if (!text.startsWith(QLatin1Char(';'))) {
            const qsizetype equals = text.indexOf(QLatin1Char('='));
            if (equals > 0) {
                line.name = trimBlanks(text.left(equals));
                line.value = withoutQuotes(trimBlanks(text.mid(equals + 1)));
            }
        }
        content.lines.append(line);
    }
    return content;
}

const ProfileFile::Line* ProfileFile::findKey(const QList<Line>& lines, const QString& section, const QString& key) {
    const QString wantedSection = trimBlanks(section);
    const QString wantedKey = trimBlanks(key);
    bool inSection = false;
    for (const Line& line : lines) {
        if (line.isSection)
            inSection = sameName(line.name, wantedSection);
        else if (inSection && !line.name.isEmpty() && sameName(line.name, wantedKey))
            return &line;
    }
    return nullptr;
}

QString ProfileFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    return stringIn(readFile(), section, key, defaultValue);
}

QString ProfileFile::stringIn(const QByteArray& content, const QString& section, const QString& key,
                              const QString& defaultValue) {
    const QList<Line> lines = parse(content).lines;
    const Line* line = findKey(lines, section, key);
    return truncated(line != nullptr ? line->value : defaultValue, kMaxTextLength);
}

int ProfileFile::readInt(const QString& section, const QString& key, int defaultValue) const {
    const QList<Line> lines = parse(readFile()).lines;
    const Line* line = findKey(lines, section, key);
    if (line == nullptr || line->value.isEmpty())
        return defaultValue;
    return parseProfileInt(line->value);
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    m_lastError.clear();
    bool changed = false;
    QString reason;
    const std::optional<QByteArray> data = withString(readFile(), section, key, value, &changed, &reason);
    if (!data) {
        m_lastError = QStringLiteral("%1: %2").arg(m_path, reason);
        return false;
    }
    if (!changed)
        return true;
    if (writeFileAtomically(m_path, *data, &reason))
        return true;
    m_lastError = QStringLiteral("%1: %2").arg(m_path, reason);
    return false;
}

std::optional<QByteArray> ProfileFile::withString(const QByteArray& original, const QString& section,
                                                  const QString& key, const QString& value, bool* changed,
                                                  QString* reason) {
    *changed = false;
    const auto fail = [reason](const QString& why) -> std::optional<QByteArray> {
        *reason = why;
        return std::nullopt;
    };
    const QString sectionName = trimBlanks(section);
    const QString keyName = trimBlanks(key);
    if (sectionName.isEmpty() || keyName.isEmpty() || hasLineBreak(sectionName) || hasLineBreak(keyName) ||
        hasLineBreak(value) || sectionName.contains(QLatin1Char(']')) || keyName.contains(QLatin1Char('=')) ||
        keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';')))
        return fail(QStringLiteral("the key %1 or its value does not fit on one line").arg(keyName));

    Content content = parse(original);
    QList<Line>& lines = content.lines;
    // A text that the file's encoding cannot hold (half a surrogate pair, or no GBK code) is refused, not
    // written as something else.
    const auto encode = [&content](const QString& text) -> std::optional<QByteArray> {
        QByteArray utf8 = text.toUtf8();
        if (QString::fromUtf8(utf8) != text)
            return std::nullopt;
        return content.gbk ? encodeGbk(text) : std::optional<QByteArray>(utf8);
    };
    const std::optional<QByteArray> keyLine = encode(keyName + QLatin1Char('=') + value);
    if (!keyLine)
        return fail(QStringLiteral("the value of %1 cannot be written in the file's encoding (%2)")
                        .arg(keyName, content.gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8")));

    // New lines end as the file's lines do.
    QByteArray lineBreak = QByteArrayLiteral("\n");
    for (const Line& line : lines) {
        if (!line.lineBreak.isEmpty()) {
            lineBreak = line.lineBreak;
            break;
        }
    }
    const auto newLine = [&lineBreak](const QByteArray& raw) {
        Line line;
        line.raw = raw;
        line.lineBreak = lineBreak;
        return line;
    };

    const Line* existing = findKey(lines, sectionName, keyName);
    if (existing != nullptr) {
        // What a read gives back already: nothing to write.
        const QString wanted = trimBlanks(value);
        if (existing->value == wanted || truncated(existing->value, kMaxTextLength) == wanted)
            return original;
        lines[existing - lines.constData()].raw = *keyLine;
    } else {
        // Append after the last non-blank line of the first section of that name, or add the section.
        qsizetype insertAt = -1;
        bool inSection = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const Line& line = lines.at(i);
            if (line.isSection) {
                if (inSection)
                    break;
                inSection = sameName(line.name, sectionName);
                if (inSection)
                    insertAt = i + 1;
            } else if (inSection && !line.raw.trimmed().isEmpty()) {
                insertAt = i + 1;
            }
        }
        if (insertAt >= 0) {
            lines.insert(insertAt, newLine(*keyLine));
        } else {
            const std::optional<QByteArray> header = encode(QLatin1Char('[') + sectionName + QLatin1Char(']'));
            if (!header)
                return fail(QStringLiteral("the section %1 cannot be written in the file's encoding").arg(sectionName));
            lines.append(newLine(*header));
            lines.append(newLine(*keyLine));
        }
        // A line that now has another after it needs a line break of its own. A last line that ends in a
        // lone CR gets only the LF: its CR becomes part of the break, so the line reads as it did.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].lineBreak.isEmpty())
                lines[i].lineBreak = lines[i].raw.endsWith('\r') ? QByteArrayLiteral("\n") : lineBreak;
        }
    }

    QByteArray data = content.bom ? kUtf8Bom : QByteArray();
    for (const Line& line : lines) {
        data += line.raw;
        data += line.lineBreak;
    }
    // The encoding is told from the whole file. A file that is neither valid UTF-8 nor valid GBK (read
    // as UTF-8) can become valid GBK when the line with its stray bytes is replaced, and a GBK file
    // valid UTF-8: every other value would then read as something else. Such a write is refused.
    if (parse(data).gbk != content.gbk)
        return fail(QStringLiteral("writing %1 would change the encoding the file is read in (now %2), and so "
                                   "how its other values read; the file is left as it was")
                        .arg(keyName, content.gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8")));
    *changed = true;
    return data;
}

bool ProfileFile::writeInt(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::asprintf("%d", value));
}

bool ProfileFile::writeStrings(const QString& section, const QList<QPair<QString, QString>>& keysAndValues) {
    m_lastError.clear();
    QByteArray data = readFile();
    bool anyChanged = false;
    for (const auto& [key, value] : keysAndValues) {
        bool changed = false;
        QString reason;
        const std::optional<QByteArray> next = withString(data, section, key, value, &changed, &reason);
        if (!next) {
            if (m_lastError.isEmpty())
                m_lastError = QStringLiteral("%1: %2").arg(m_path, reason);
            continue;
        }
        if (changed) {
            data = *next;
            anyChanged = true;
        }
    }
    QString reason;
    if (anyChanged && !writeFileAtomically(m_path, data, &reason)) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("%1: %2").arg(m_path, reason);
        return false;
    }
    return m_lastError.isEmpty();
}

int ProfileFile::parseProfileInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    quint32 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10u + static_cast<quint32>(c - u'0');
    }
    if (negative)
        value = 0u - value;
    return static_cast<qint32>(value);
}
