#include "platform/ProfileFile.h"

#include <QFile>
#include <QSaveFile>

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

QList<ProfileFile::Line> ProfileFile::readLines(bool* lineBreakCrLf) const {
    QList<Line> lines;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QByteArray data = file.readAll();
    if (lineBreakCrLf != nullptr)
        *lineBreakCrLf = data.contains("\r\n");

    const QList<QByteArray> rawLines = data.split('\n');
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        Line line;
        line.raw = rawLines.at(i);
        if (line.raw.endsWith('\r'))
            line.raw.chop(1);
        // split() gives one empty piece after a final line break; it is no line of the file.
        if (i == rawLines.size() - 1 && line.raw.isEmpty())
            break;

        QByteArray content = line.raw;
        if (i == 0 && content.startsWith(kUtf8Bom))
            content.remove(0, kUtf8Bom.size());
        const QString text = trimBlanks(QString::fromUtf8(content));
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
        lines.append(line);
    }
    return lines;
}

const ProfileFile::Line* ProfileFile::findKey(const QList<Line>& lines, const QString& section,
                                              const QString& key) const {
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
    const QList<Line> lines = readLines();
    const Line* line = findKey(lines, section, key);
    return truncated(line != nullptr ? line->value : defaultValue, kMaxTextLength);
}

int ProfileFile::readInt(const QString& section, const QString& key, int defaultValue) const {
    const QList<Line> lines = readLines();
    const Line* line = findKey(lines, section, key);
    if (line == nullptr || line->value.isEmpty())
        return defaultValue;
    return parseProfileInt(line->value);
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString sectionName = trimBlanks(section);
    const QString keyName = trimBlanks(key);
    if (sectionName.isEmpty() || keyName.isEmpty() || hasLineBreak(sectionName) || hasLineBreak(keyName) ||
        hasLineBreak(value) || sectionName.contains(QLatin1Char(']')) || keyName.contains(QLatin1Char('=')) ||
        keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';')))
        return false;

    bool crlf = false;
    QList<Line> lines = readLines(&crlf);
    const QByteArray keyLine = (keyName + QLatin1Char('=') + value).toUtf8();

    const Line* existing = findKey(lines, sectionName, keyName);
    if (existing != nullptr) {
        lines[existing - lines.constData()].raw = keyLine;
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
        Line added;
        added.raw = keyLine;
        if (insertAt >= 0) {
            lines.insert(insertAt, added);
        } else {
            Line header;
            header.raw = (QLatin1Char('[') + sectionName + QLatin1Char(']')).toUtf8();
            lines.append(header);
            lines.append(added);
        }
    }

    const QByteArray lineBreak = crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray data;
    for (const Line& line : lines) {
        data += line.raw;
        data += lineBreak;
    }

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ProfileFile::writeInt(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::asprintf("%d", value));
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
