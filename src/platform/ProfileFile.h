#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
// Writes keep every other line of the file byte for byte (other sections, keys, comments and their
// order), replace the value of an existing key in place, append a new key at the end of its section
// and a new section at the end of the file, and create the file when needed. The file is UTF-8
// (a leading byte-order mark is accepted) and is replaced atomically, so a failed write never leaves
// half a file behind. Every call reads the file afresh; nothing is cached.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& path() const { return m_path; }

    // The value of key in section, or defaultValue when the key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    // The integer value of key in section, or defaultValue when the key is missing or empty.
    int readInt(const QString& section, const QString& key, int defaultValue) const;

    // Sets key in section to value. False when the file cannot be written or when a name or the value
    // would break the file's line structure (a line break in any of them, '[' or ']' or '=' around a
    // key, an empty key or section); the file is then left as it was.
    bool writeString(const QString& section, const QString& key, const QString& value);

    // Writes the integer as "%d" would print it.
    bool writeInt(const QString& section, const QString& key, int value);

    // The integer reading of the profile functions: leading blanks skipped, an optional '+' or '-',
    // then decimal digits up to the first character that is not one; anything after is ignored, no
    // digits give 0. The value wraps around at 32 bits as those functions' unsigned arithmetic does
    // ("4294967295" reads as -1).
    static int parseProfileInt(const QString& text);

    // The text read limit: a 260-character buffer including its terminator.
    static constexpr int kMaxTextLength = 259;

private:
    struct Line {
        QByteArray raw; // the line as stored, without its line break
        bool isSection = false;
        QString name;  // section name or key, trimmed (empty for comments and blank lines)
        QString value; // value of a key line, trimmed and without surrounding double quotes
    };

    QList<Line> readLines(bool* lineBreakCrLf = nullptr) const;
    const Line* findKey(const QList<Line>& lines, const QString& section, const QString& key) const;

    QString m_path;
};
