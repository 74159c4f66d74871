#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// A settings file in the classic INI profile format: "[Section]" lines, "key=value" lines, ';' comments.
//
// Reads behave as the profile functions callers are used to:
// - section and key names are compared case-insensitively, with blanks around them ignored;
// - a missing key gives the default; the first matching key wins when a name is repeated;
// - values are trimmed of blanks on both sides, then one pair of double quotes around the whole value
//   is removed ("  \"a b\" " reads as a b), for texts and integers alike;
// - a text is read into a buffer of 260 characters with its terminator, so at most 259 UTF-16 code
//   units come back (never half a surrogate pair);
// - an integer is parsed like those functions parse it (see parseProfileInt); a key whose value is
//   empty gives the default.
//
// Writes keep every other line of the file byte for byte (other sections, keys, comments, their order
// and each line's own line break), replace the value of an existing key in place, append a new key at
// the end of its section and a new section at the end of the file, and create the file when needed.
// A write of the value the key already has (as a read would give it back) changes nothing and does not
// touch the file. The file is read as UTF-8 (a leading byte-order mark is accepted) when it is valid
// UTF-8 and as GBK otherwise, as the other desktop platform writes such files; a changed line is
// written in the file's own encoding. The file is replaced through writeFileAtomically, so a failed
// write never leaves a cut file behind. Every call reads the file afresh; nothing is cached.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& path() const { return m_path; }

    // The value of key in section, or defaultValue when the key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    // The integer value of key in section, or defaultValue when the key is missing or empty.
    int readInt(const QString& section, const QString& key, int defaultValue) const;

    // Sets key in section to value. False when the file cannot be written, when a name or the value
    // would break the file's line structure (a line break in any of them, '[' or ']' or '=' around a
    // key, an empty key or section), or when the value has no form in a GBK file's encoding; the file
    // is then left as it was and lastError() says why.
    bool writeString(const QString& section, const QString& key, const QString& value);

    // Writes the integer as "%d" would print it.
    bool writeInt(const QString& section, const QString& key, int value);

    // Sets several keys of one section with a single replacement of the file, so that no reader and no
    // kill ever meets a file with some of them written and others not. Each key is set as writeString
    // sets it; a value that writeString would refuse is left out and the others are still written.
    // False when any value was refused or the file could not be written; lastError() tells the first.
    bool writeStrings(const QString& section, const QList<QPair<QString, QString>>& keysAndValues);

    // Why the last write failed ("<path>: <reason>"); empty after a write that went through.
    const QString& lastError() const { return m_lastError; }

    // The integer reading of the profile functions: leading blanks skipped, an optional '+' or '-',
    // then decimal digits up to the first character that is not one; anything after is ignored, no
    // digits give 0. The value wraps around at 32 bits as those functions' unsigned arithmetic does
    // ("4294967295" reads as -1).
    static int parseProfileInt(const QString& text);

    // The text read limit: a 260-character buffer including its terminator.
    static constexpr int kMaxTextLength = 259;

    // The reads and writes on the file's bytes, without the file: what readString gives for
    // `content`, and `content` with key set to value (`changed` false when it already held it, and the
    // bytes then unchanged). Nothing, with `reason` set, when writeString would refuse the write.
    static QString stringIn(const QByteArray& content, const QString& section, const QString& key,
                            const QString& defaultValue);
    static std::optional<QByteArray> withString(const QByteArray& content, const QString& section, const QString& key,
                                                const QString& value, bool* changed, QString* reason);

private:
    struct Line {
        QByteArray raw;       // the line as stored, without its line break
        QByteArray lineBreak; // "\r\n", "\n", or empty for a last line without one
        bool isSection = false;
        QString name;  // section name or key, trimmed (empty for comments and blank lines)
        QString value; // value of a key line, trimmed and without surrounding double quotes
    };

    struct Content {
        QList<Line> lines;
        bool bom = false; // the file starts with a UTF-8 byte-order mark (kept, not part of line 1)
        bool gbk = false; // the file is not UTF-8 and was read as GBK
    };

    QByteArray readFile() const;
    static Content parse(QByteArray data);
    static const Line* findKey(const QList<Line>& lines, const QString& section, const QString& key);

    QString m_path;
    QString m_lastError;
};
