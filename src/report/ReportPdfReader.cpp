/*
 * Reads from a PDF what a check of a report needs: subject, keywords, embedded files, and the size
 * and texts of the first page. Document locates the cross-reference table and parses objects on
 * demand with Lexer; collectAttachments and firstPage walk its trees, and PageText follows the
 * text operators and decodes their codes through FontMap. Pointers to values stay valid while the
 * Document lives, and the Document itself refers to the caller's bytes. A step that cannot accept
 * its input throws Refused, which ReportPdfReader::read turns into false and a reason.
 */
#include "report/ReportPdfReader.h"

#include "report/Inflate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// Bounds on what a report can hold; a file beyond them is not one of this program's reports.
constexpr int kMaxObjects = 1000000;               // cross-reference entries
// Also limits the page tree and the tree of embedded files, where it ends a loop of kids that lead
// back to their parent.
constexpr int kMaxDepth = 32;                      // nesting of arrays and dictionaries
constexpr qsizetype kMaxItems = 1000000;           // values in one array or dictionary, operands
// Handed to the inflater as the limit of its output. A stream without a filter is bounded by the
// size of the file instead.
constexpr qsizetype kMaxStream = 64 * 1024 * 1024; // bytes of one stream, inflated
constexpr int kMaxParsedObjects = 20000;           // objects read for one document
constexpr int kMaxRuns = 200000;                   // texts of the first page
constexpr int kMaxMapEntries = 200000;             // code ranges of one character map
constexpr double kMaxPageSize = 14400;             // points, the largest page a PDF may have

// Why the document is not read; caught by ReportPdfReader::read.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Does not return, so the code after a failed test can rely on what was tested.
[[noreturn]] void refuse(const char* why) {
    throw Refused(why);
}

// One PDF value of any kind; members that do not belong to the kind keep their defaults. A Boolean
// is held in number as 1 or 0.
struct Value {
    enum Kind { Null, Boolean, Number, String, Name, Array, Dict, Ref, Operator } kind = Null;
    double number = 0;
    QByteArray bytes; // a string's bytes, a name, an operator
    std::vector<Value> items;
    std::vector<std::pair<QByteArray, Value>> entries;
    int ref = 0;

    // With a repeated key the first entry wins. A value that is not a Dict has no entries, so the
    // result is null and the kind need not be tested before.
    const Value* get(const char* key) const {
        for (const auto& entry : entries) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }
    bool isName(const char* name) const { return kind == Name && bytes == name; }
};

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads values from data[pos, end); every read is bounded by `end`.
class Lexer {
public:
    // The bytes are held by reference and must outlive the lexer. A pos equal to end is allowed
    // and gives an empty range.
    Lexer(const QByteArray& data, qsizetype pos, qsizetype end) : m_data(data), m_pos(pos), m_end(end) {
        if (m_pos < 0 || m_end > data.size() || m_pos > m_end)
            refuse("an offset lies outside the file");
    }

    qsizetype pos() const { return m_pos; }
    bool atEnd() {
        skipSpace();
        return m_pos >= m_end;
    }

    void skipSpace() {
        while (m_pos < m_end) {
            const char c = m_data[m_pos];
            if (c == '%') {
                // Stops at the line end, which the next round skips as white space.
                while (m_pos < m_end && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
                    ++m_pos;
            } else if (isSpace(c)) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    // The next word (a keyword or an operator), or an empty array when a value or the end comes next.
    QByteArray peekWord() {
        // Moves past white space but not past the word, so a second call gives the same word.
        skipSpace();
        qsizetype p = m_pos;
        while (p < m_end && !isSpace(m_data[p]) && !isDelimiter(m_data[p]))
            ++p;
        return m_data.mid(m_pos, p - m_pos);
    }

    void expectWord(const char* word) {
        if (peekWord() != word)
            refuse("the file's structure is not that of a PDF document");
        // Leaves the position right behind the word, without skipping white space. Finding the
        // start of a stream's data depends on this.
        m_pos += static_cast<qsizetype>(std::strlen(word));
    }

    // An integer written in digits.
    long long integer() {
        skipSpace();
        long long n = 0;
        qsizetype digits = 0;
        // Up to 11 digits pass, enough for the ten-digit offsets of a cross-reference table; a
        // twelfth leads to the refusal. Two results can therefore be added without overflow.
        while (m_pos < m_end && m_data[m_pos] >= '0' && m_data[m_pos] <= '9' && digits < 12) {
            n = n * 10 + (m_data[m_pos++] - '0');
            ++digits;
        }
        if (digits == 0 || digits >= 12)
            refuse("a number of the file's structure is missing or too large");
        return n;
    }

    // One value; an operator of a content stream (a word that is not true, false or null) is a value
    // of kind Operator when `operators` is true, else a refusal.
    Value value(bool operators, int depth = 0) {
        // Each level of nesting is a call of this function, so the limit also bounds the use of
        // the stack.
        if (depth > kMaxDepth)
            refuse("values are nested too deeply");
        skipSpace();
        if (m_pos >= m_end)
            refuse("the file ends inside a value");
        const char c = m_data[m_pos];
        Value v;
        if (c == '/') {
            v.kind = Value::Name;
            ++m_pos;
            while (m_pos < m_end && !isSpace(m_data[m_pos]) && !isDelimiter(m_data[m_pos])) {
                char b = m_data[m_pos++];
                // A name may spell a byte as # and two hexadecimal digits: "A#20B" becomes "A B".
                // Without two such digits the # itself is kept.
                if (b == '#' && m_pos + 1 < m_end && hexDigit(m_data[m_pos]) >= 0 && hexDigit(m_data[m_pos + 1]) >= 0) {
                    b = static_cast<char>(hexDigit(m_data[m_pos]) * 16 + hexDigit(m_data[m_pos + 1]));
                    m_pos += 2;
                }
                v.bytes.append(b);
            }
            return v;
        }
        if (c == '(') {
            v.kind = Value::String;
            literalString(v.bytes);
            return v;
        }
        if (c == '<' && m_pos + 1 < m_end && m_data[m_pos + 1] == '<') {
            v.kind = Value::Dict;
            m_pos += 2;
            for (;;) {
                skipSpace();
                if (m_pos + 1 < m_end && m_data[m_pos] == '>' && m_data[m_pos + 1] == '>') {
                    m_pos += 2;
                    return v;
                }
                // Keys and items are read with operators off, so a stray word in a dictionary is
                // refused even inside a content stream.
                Value key = value(false, depth + 1);
                if (key.kind != Value::Name)
                    refuse("a dictionary key is not a name");
                if (static_cast<qsizetype>(v.entries.size()) >= kMaxItems)
                    refuse("a dictionary is too large");
                Value item = value(false, depth + 1);
                v.entries.emplace_back(std::move(key.bytes), std::move(item));
            }
        }
        if (c == '<') {
            v.kind = Value::String;
            ++m_pos;
            // Holds the first digit of a pair, or -1 between pairs. An odd last digit counts as if
            // 0 followed: <48656> gives the bytes 48 65 60.
            int high = -1;
            for (;;) {
                if (m_pos >= m_end)
                    refuse("the file ends inside a string");
                const char b = m_data[m_pos++];
                if (b == '>')
                    break;
                if (isSpace(b))
                    continue;
                const int d = hexDigit(b);
                if (d < 0)
                    refuse("a hexadecimal string holds another character");
                if (high < 0) {
                    high = d;
                } else {
                    v.bytes.append(static_cast<char>(high * 16 + d));
                    high = -1;
                }
            }
            if (high >= 0)
                v.bytes.append(static_cast<char>(high * 16));
            return v;
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++m_pos;
            for (;;) {
                skipSpace();
                if (m_pos < m_end && m_data[m_pos] == ']') {
                    ++m_pos;
                    return v;
                }
                if (static_cast<qsizetype>(v.items.size()) >= kMaxItems)
                    refuse("an array is too large");
                // Passing the flag on keeps the numbers of a content stream's array from being
                // tried as references. A word then comes back as an Operator, which the next test
                // refuses.
                v.items.push_back(value(operators, depth + 1));
                if (v.items.back().kind == Value::Operator)
                    refuse("an array holds an operator");
            }
        }
        if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            v.kind = Value::Number;
            const qsizetype start = m_pos;
            ++m_pos;
            while (m_pos < m_end && m_pos - start < 40 &&
                   (m_data[m_pos] == '.' || (m_data[m_pos] >= '0' && m_data[m_pos] <= '9')))
                ++m_pos;
            bool ok = false;
            v.number = m_data.mid(start, m_pos - start).toDouble(&ok);
            // Text that starts like a number but is none, such as "-.", counts as 0.
            if (!ok || !std::isfinite(v.number))
                v.number = 0;
            // "n g R": a reference to object n.
            const bool whole = v.number >= 0 && v.number < kMaxObjects && v.number == std::floor(v.number) &&
                               m_data.mid(start, m_pos - start).indexOf('.') < 0;
            // Looks ahead for the rest of a reference: "12 0 R" becomes a Ref to object 12. In "[0
            // 0 595 842]" no R follows the second number, so the position returns to just behind
            // the first, which stays a Number. Content streams hold no references, so the search
            // is left out there.
            if (whole && !operators) {
                const qsizetype after = m_pos;
                skipSpace();
                qsizetype p = m_pos;
                while (p < m_end && m_data[p] >= '0' && m_data[p] <= '9' && p - m_pos < 6)
                    ++p;
                if (p > m_pos) {
                    qsizetype q = p;
                    while (q < m_end && isSpace(m_data[q]))
                        ++q;
                    // The R must stand alone; a longer word that begins with R makes no reference.
                    if (q < m_end && m_data[q] == 'R' &&
                        (q + 1 >= m_end || isSpace(m_data[q + 1]) || isDelimiter(m_data[q + 1]))) {
                        v.kind = Value::Ref;
                        v.ref = static_cast<int>(v.number);
                        m_pos = q + 1;
                        return v;
                    }
                }
                m_pos = after;
            }
            return v;
        }
        const QByteArray word = peekWord();
        // An empty word means a delimiter that opens no value, such as a stray ")" or "}".
        if (word.isEmpty())
            refuse("the file holds a character where a value belongs");
        m_pos += word.size();
        if (word == "true" || word == "false") {
            v.kind = Value::Boolean;
            v.number = word == "true" ? 1 : 0;
            return v;
        }
        // The kind is still the default, Null.
        if (word == "null")
            return v;
        if (!operators)
            refuse("the file holds a word where a value belongs");
        v.kind = Value::Operator;
        v.bytes = word;
        return v;
    }

private:
    void literalString(QByteArray& out) {
        ++m_pos; // (
        // Balanced parentheses are part of the text, and the one that brings the count to 0 ends
        // the string: "(a(b)c)" gives a(b)c.
        int nesting = 1;
        for (;;) {
            if (m_pos >= m_end)
                refuse("the file ends inside a string");
            char b = m_data[m_pos++];
            if (b == '(') {
                ++nesting;
            } else if (b == ')') {
                if (--nesting == 0)
                    return;
            } else if (b == '\\') {
                if (m_pos >= m_end)
                    refuse("the file ends inside a string");
                b = m_data[m_pos++];
                // An escaped parenthesis or backslash reaches the default case and is appended as
                // it is, without changing the nesting.
                switch (b) {
                case 'n':
                    b = '\n';
                    break;
                case 'r':
                    b = '\r';
                    break;
                case 't':
                    b = '\t';
                    break;
                case 'b':
                    b = '\b';
                    break;
                case 'f':
                    b = '\f';
                    break;
                case '\r':
                    // A backslash before a line end joins the two lines: continue starts the next
                    // round of the loop, so nothing is appended. CR LF counts as one line end.
                    if (m_pos < m_end && m_data[m_pos] == '\n')
                        ++m_pos;
                    continue;
                case '\n':
                    continue;
                default:
                    if (b >= '0' && b <= '7') {
                        // One to three octal digits: \101 is 64 + 1 = 65, the letter A. The mask
                        // cuts a larger code such as \777 to one byte.
                        int code = b - '0';
                        for (int i = 0; i < 2 && m_pos < m_end && m_data[m_pos] >= '0' && m_data[m_pos] <= '7'; ++i)
                            code = code * 8 + (m_data[m_pos++] - '0');
                        b = static_cast<char>(code & 0xFF);
                    }
                    break;
                }
            }
            out.append(b);
        }
    }

    const QByteArray& m_data;
    qsizetype m_pos;
    qsizetype m_end;
};

// A document information text: UTF-16BE behind its byte order mark, else one byte a character.
QString textString(const QByteArray& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        QString s;
        // Starts behind the mark, so FE FF 00 41 gives "A". An odd last byte is dropped.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
            s.append(QChar(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                 static_cast<unsigned char>(bytes[i + 1]))));
        return s;
    }
    return QString::fromLatin1(bytes);
}

// Reads big-endian units without a byte order mark. Surrogate pairs need no treatment, because
// QString stores the same units. An odd last byte is dropped.
QString utf16Text(const QByteArray& bytes) {
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                             static_cast<unsigned char>(bytes[i + 1]))));
    return s;
}

// A font's codes and the characters they stand for (its ToUnicode map).
struct FontMap {
    // The length of a code; selectFont sets it to 2 for a Type0 font.
    int codeBytes = 1;
    struct Range {
        quint32 low;
        quint32 high;
        QString first; // the text of `low`; the codes after it add to its last character
    };
    // Must be sorted by low before decode runs; readCMap leaves it so.
    std::vector<Range> ranges;

    QString decode(const QByteArray& codes) const {
        // The PDF library's UTF-8 fonts (as the report's) draw UTF-16 code units as their codes, and
        // their ToUnicode map holds no character ranges: a code is its character.
        if (codeBytes == 2 && ranges.empty())
            return utf16Text(codes);
        QString text;
        for (qsizetype i = 0; i + codeBytes <= codes.size(); i += codeBytes) {
            quint32 code = 0;
            for (int b = 0; b < codeBytes; ++b)
                code = (code << 8) | static_cast<unsigned char>(codes[i + b]);
            // The range with the greatest start at or before the code (ranges are sorted by their start).
            auto r = std::upper_bound(ranges.begin(), ranges.end(), code,
                                      [](quint32 c, const Range& range) { return c < range.low; });
            // upper_bound gives the first range that starts after the code, so the one before it
            // is the candidate. The decrement happens inside this test, and r points at the
            // matching range when found is true.
            const bool found = r != ranges.begin() && code <= (--r)->high;
            if (found) {
                QString s = r->first;
                // In a range from 0x20 to 0x7E whose text is a space, code 0x41 lies 0x21 after
                // the start, and 0x20 + 0x21 gives "A".
                if (!s.isEmpty() && code > r->low)
                    s[s.size() - 1] = QChar(static_cast<char16_t>(s.back().unicode() + (code - r->low)));
                text += s;
            }
            // An unmapped one-byte code stands for the character of the same number. An unmapped
            // two-byte code becomes U+FFFD, so the gap shows in the text.
            if (!found)
                text += codeBytes == 1 ? QString(QChar(static_cast<char16_t>(code))) : QStringLiteral("\uFFFD");
        }
        return text;
    }
};

// Big-endian; bytes after the fourth are ignored, so the code fits 32 bits.
quint32 codeOf(const QByteArray& bytes) {
    quint32 code = 0;
    for (qsizetype i = 0; i < bytes.size() && i < 4; ++i)
        code = (code << 8) | static_cast<unsigned char>(bytes[i]);
    return code;
}

// The bfchar and bfrange sections of a ToUnicode map.
void readCMap(const QByteArray& cmap, FontMap& map) {
    // Operands gather until an operator arrives, and every operator clears them. The count before
    // beginbfchar is thus gone when endbfchar takes the pairs.
    Lexer lexer(cmap, 0, cmap.size());
    std::vector<Value> operands;
    while (!lexer.atEnd()) {
        Value v = lexer.value(true);
        if (v.kind != Value::Operator) {
            if (static_cast<qsizetype>(operands.size()) >= kMaxItems)
                refuse("a character map is too large");
            operands.push_back(std::move(v));
            continue;
        }
        if (v.bytes == "endbfchar") {
            for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
                if (operands[i].kind == Value::String && operands[i + 1].kind == Value::String) {
                    const quint32 code = codeOf(operands[i].bytes);
                    map.ranges.push_back({code, code, utf16Text(operands[i + 1].bytes)});
                }
            }
        } else if (v.bytes == "endbfrange") {
            for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
                const Value& low = operands[i];
                const Value& high = operands[i + 1];
                const Value& to = operands[i + 2];
                if (low.kind != Value::String || high.kind != Value::String)
                    continue;
                const quint32 lo = codeOf(low.bytes);
                const quint32 hi = codeOf(high.bytes);
                if (to.kind == Value::String) {
                    // A range whose end lies before its start shrinks to its first code.
                    map.ranges.push_back({lo, std::max(lo, hi), utf16Text(to.bytes)});
                } else if (to.kind == Value::Array) {
                    // An array gives one text per code: with <10> <12> [<0041> <0042> <0043>],
                    // code 0x11 becomes "B". Items past the high code are ignored.
                    for (std::size_t k = 0; k < to.items.size() && lo + k <= hi; ++k) {
                        if (to.items[k].kind == Value::String)
                            map.ranges.push_back({static_cast<quint32>(lo + k), static_cast<quint32>(lo + k),
                                                  utf16Text(to.items[k].bytes)});
                    }
                }
            }
        }
        if (static_cast<int>(map.ranges.size()) > kMaxMapEntries)
            refuse("a character map is too large");
        operands.clear();
    }
    // The binary search in decode needs this order. Stable sorting keeps ranges with the same
    // start in file order, and decode then finds the last of them.
    std::stable_sort(map.ranges.begin(), map.ranges.end(),
                     [](const FontMap::Range& a, const FontMap::Range& b) { return a.low < b.low; });
}

// Gives access to the file's objects by reference. readCrossReference must run first, since it
// fills the offsets and the trailer that the other methods work from.
class Document {
public:
    explicit Document(const QByteArray& data) : m_data(data) {}

    void readCrossReference() {
        if (!m_data.startsWith("%PDF-"))
            refuse("it does not start as a PDF document");
        const qsizetype tail = std::max<qsizetype>(0, m_data.size() - 1024);
        const qsizetype at = m_data.lastIndexOf("startxref");
        // The keyword has to lie within the last 1024 bytes. If it is absent, at is -1, which is
        // below tail too.
        if (at < tail)
            refuse("it has no cross-reference table at its end");
        // Nine is the length of "startxref"; the offset follows it.
        Lexer end(m_data, at + 9, m_data.size());
        const long long offset = end.integer();
        if (offset >= m_data.size())
            refuse("its cross-reference table lies outside the file");
        Lexer lexer(m_data, static_cast<qsizetype>(offset), m_data.size());
        lexer.expectWord("xref");
        // Subsections follow each other up to the trailer. One headed "0 3" has entries for the
        // objects 0, 1 and 2.
        while (lexer.peekWord() != "trailer") {
            const long long first = lexer.integer();
            const long long count = lexer.integer();
            // Tested before the entries are read, so the object numbers below fit an int.
            if (first + count > kMaxObjects)
                refuse("its cross-reference table is too large");
            for (long long i = 0; i < count; ++i) {
                const long long objectOffset = lexer.integer();
                lexer.integer(); // generation
                const QByteArray type = lexer.peekWord();
                if (type != "n" && type != "f")
                    refuse("its cross-reference table is damaged");
                lexer.expectWord(type.constData());
                // Free entries are left out, so a reference to one resolves to null. A number
                // listed twice keeps the later offset.
                if (type == "n")
                    m_offsets[static_cast<int>(first + i)] = objectOffset;
            }
        }
        lexer.expectWord("trailer");
        m_trailer = lexer.value(false);
        if (m_trailer.kind != Value::Dict)
            refuse("its trailer is damaged");
    }

    const Value& trailer() const { return m_trailer; }

    // The value itself, or the object it refers to (null for a missing object).
    const Value* resolve(const Value* v) {
        // Nine references in a row are followed; a tenth is refused.
        for (int hops = 0; v != nullptr && v->kind == Value::Ref; ++hops) {
            if (hops > 8)
                refuse("references refer to each other in a circle");
            const Object* o = object(v->ref);
            v = o != nullptr ? &o->value : nullptr;
        }
        return v;
    }
    const Value* resolved(const Value* dict, const char* key) {
        // dict may be null or a reference, and anything that is no dictionary gives null. Lookups
        // can therefore be chained without tests between them.
        const Value* d = resolve(dict);
        return d != nullptr && d->kind == Value::Dict ? resolve(d->get(key)) : nullptr;
    }
    const Value* dictAt(const Value* dict, const char* key) {
        const Value* v = resolved(dict, key);
        return v != nullptr && v->kind == Value::Dict ? v : nullptr;
    }

    // The data of the stream that `v` refers to, inflated when it is Flate-compressed.
    QByteArray streamData(const Value* v, const char* what) {
        // Needs the unresolved reference: resolve would return the dictionary alone, while the
        // place of the data is kept in the Object around it.
        if (v == nullptr || v->kind != Value::Ref)
            refuse(what);
        const Object* o = object(v->ref);
        if (o == nullptr || o->streamStart < 0 || o->value.kind != Value::Dict)
            refuse(what);
        // The length may itself be a reference. It is checked against the bytes left in the file,
        // so neither the copy nor the inflater is given a size beyond them.
        const Value* length = resolve(o->value.get("Length"));
        if (length == nullptr || length->kind != Value::Number || length->number < 0 ||
            length->number > static_cast<double>(m_data.size() - o->streamStart))
            refuse("a stream's length lies outside the file");
        const auto size = static_cast<qsizetype>(length->number);
        const Value* filter = resolve(o->value.get("Filter"));
        // An array of one filter means the same as the bare name. A longer one stays an Array,
        // fails isName and is refused.
        if (filter != nullptr && filter->kind == Value::Array && filter->items.size() == 1)
            filter = resolve(&filter->items[0]);
        if (filter == nullptr)
            return m_data.mid(o->streamStart, size);
        // DecodeParms can name a predictor, which inflating alone would not undo.
        if (!filter->isName("FlateDecode") || o->value.get("DecodeParms") != nullptr)
            refuse("a stream is compressed in a way the report writer does not use");
        QByteArray out;
        if (!inflateBounded(m_data.constData() + o->streamStart, size, true, kMaxStream, &out))
            refuse("a compressed stream is damaged");
        return out;
    }

private:
    struct Object {
        Value value;
        // Offset of the first data byte, or -1 for an object without a stream.
        qsizetype streamStart = -1;
    };

    // Parses the object on first use and keeps it. The unique_ptr holds it at a fixed address, so
    // pointers handed out earlier stay valid while further objects are loaded.
    const Object* object(int number) {
        const auto found = m_objects.find(number);
        if (found != m_objects.end())
            return found->second.get();
        const auto offset = m_offsets.find(number);
        if (offset == m_offsets.end())
            return nullptr;
        if (!m_loading.insert(number).second)
            refuse("an object refers to itself");
        // Counts loaded objects, so a long table is accepted as long as few of its objects are
        // needed.
        if (static_cast<int>(m_objects.size()) >= kMaxParsedObjects)
            refuse("it has too many objects");
        if (offset->second < 0 || offset->second >= m_data.size())
            refuse("an object lies outside the file");
        Lexer lexer(m_data, static_cast<qsizetype>(offset->second), m_data.size());
        if (lexer.integer() != number)
            refuse("an object is not where the cross-reference table says");
        lexer.integer();
        lexer.expectWord("obj");
        auto o = std::make_unique<Object>();
        o->value = lexer.value(false);
        if (lexer.peekWord() == "stream") {
            lexer.expectWord("stream");
            // The line end must be LF or CR LF and is not part of the data. Skipping white space
            // in general could swallow the first data bytes.
            qsizetype p = lexer.pos();
            if (p < m_data.size() && m_data[p] == '\r')
                ++p;
            if (p >= m_data.size() || m_data[p] != '\n')
                refuse("a stream does not start on its own line");
            o->streamStart = p + 1;
        }
        m_loading.erase(number);
        return m_objects.emplace(number, std::move(o)).first->second.get();
    }

    const QByteArray& m_data;
    std::map<int, long long> m_offsets;
    std::map<int, std::unique_ptr<Object>> m_objects;
    std::set<int> m_loading;
    Value m_trailer;
};

// The content stream's texts: positions from the text operators, codes through the page's fonts.
class PageText {
public:
    PageText(Document& doc, const Value* fonts) : m_doc(doc), m_fonts(fonts) {}

    // Can be called for several content parts in turn: font, line position and leading are members
    // and carry over, while the operands start empty.
    void read(const QByteArray& content, std::vector<PdfTextRun>& runs) {
        Lexer lexer(content, 0, content.size());
        std::vector<Value> operands;
        while (!lexer.atEnd()) {
            Value v = lexer.value(true);
            if (v.kind != Value::Operator) {
                // An array counts as one operand, whatever its length.
                if (static_cast<qsizetype>(operands.size()) >= 64)
                    refuse("a page's content is damaged");
                operands.push_back(std::move(v));
                continue;
            }
            const QByteArray& op = v.bytes;
            // A missing operand or one of another kind reads as 0, so short operand lists are
            // never indexed past their end.
            const auto number = [&operands](std::size_t i) {
                return i < operands.size() && operands[i].kind == Value::Number ? operands[i].number : 0.0;
            };
            // The raw image bytes that follow could not be read as values.
            if (op == "BI")
                refuse("a page holds an inline image, which the report writer does not make");
            if (op == "BT") {
                // A text object starts from the identity matrix; font and leading stay as they
                // were.
                const double identity[6] = {1, 0, 0, 1, 0, 0};
                std::copy(std::begin(identity), std::end(identity), std::begin(m_line));
            } else if (op == "Td" || op == "TD") {
                moveLine(number(0), number(1));
                // After "0 -12 TD" the leading is 12, and a following T* moves down by 12 again.
                if (op == "TD")
                    m_leading = -number(1);
            } else if (op == "TL") {
                m_leading = number(0);
            } else if (op == "T*") {
                moveLine(0, -m_leading);
            } else if (op == "Tm" && operands.size() == 6) {
                for (std::size_t i = 0; i < 6; ++i)
                    m_line[i] = number(i);
            } else if (op == "Tf" && !operands.empty() && operands[0].kind == Value::Name) {
                selectFont(operands[0].bytes);
            } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
                // The two quote operators go to the next line before they draw.
                if (op != "Tj" && op != "TJ")
                    moveLine(0, -m_leading);
                QByteArray codes;
                // The text is the last operand: the double quote operator has two numbers in front
                // of it.
                if (!operands.empty() && operands.back().kind == Value::String) {
                    codes = operands.back().bytes;
                } else if (!operands.empty() && operands.back().kind == Value::Array) {
                    // The numbers between the strings of a TJ array adjust the spacing; they are
                    // skipped and the strings joined into one run.
                    for (const Value& item : operands.back().items) {
                        if (item.kind == Value::String)
                            codes += item.bytes;
                    }
                }
                if (static_cast<int>(runs.size()) >= kMaxRuns)
                    refuse("a page holds too many texts");
                // The position is the start of the current line; widths of texts drawn before on
                // it are not added. Without a selected font the run is kept with an empty text.
                runs.push_back({m_line[4], m_line[5], m_font != nullptr ? m_font->decode(codes) : QString()});
            }
            // Operators without a branch above also end here, so their operands do not reach the
            // next one.
            operands.clear();
        }
    }

private:
    void moveLine(double tx, double ty) {
        // The move goes through the matrix: from {2, 0, 0, 2, 100, 700}, a move by 10, -5 leads to
        // 120, 690.
        m_line[4] += tx * m_line[0] + ty * m_line[2];
        m_line[5] += tx * m_line[1] + ty * m_line[3];
    }

    void selectFont(const QByteArray& name) {
        // A font's map is read once and then reused. std::map does not move its elements, so
        // m_font stays valid when more fonts are added.
        const auto known = m_maps.find(name);
        if (known != m_maps.end()) {
            m_font = &known->second;
            return;
        }
        FontMap map;
        const Value* fonts = m_doc.resolve(m_fonts);
        const Value* font =
            fonts != nullptr && fonts->kind == Value::Dict ? m_doc.resolve(fonts->get(name.constData())) : nullptr;
        if (font == nullptr || font->kind != Value::Dict)
            refuse("a page draws in a font it does not have");
        const Value* subtype = m_doc.resolve(font->get("Subtype"));
        if (subtype != nullptr && subtype->isName("Type0"))
            map.codeBytes = 2;
        // Passed unresolved because streamData needs the reference. Without this entry the map
        // stays empty, and decode falls back to the codes themselves.
        if (const Value* toUnicode = font->get("ToUnicode"))
            readCMap(m_doc.streamData(toUnicode, "a font's character map is missing"), map);
        m_font = &m_maps.emplace(name, std::move(map)).first->second;
    }

    Document& m_doc;
    const Value* m_fonts;
    std::map<QByteArray, FontMap> m_maps;
    const FontMap* m_font = nullptr;
    double m_line[6] = {1, 0, 0, 1, 0, 0};
    double m_leading = 0;
};

// The first leaf of the page tree and what it inherits: its media box and resources.
const Value* firstPage(Document& doc, const Value* node, const Value*& mediaBox, const Value*& resources) {
    for (int depth = 0; node != nullptr && node->kind == Value::Dict; ++depth) {
        if (depth > kMaxDepth)
            refuse("the page tree is nested too deeply");
        // Overwritten on the way down, so the value nearest to the page wins and a page without
        // its own keeps the one of its parents.
        if (const Value* box = doc.resolve(node->get("MediaBox")))
            mediaBox = box;
        if (const Value* r = doc.resolve(node->get("Resources")))
            resources = r;
        const Value* type = doc.resolve(node->get("Type"));
        if (type != nullptr && type->isName("Page"))
            return node;
        const Value* kids = doc.resolve(node->get("Kids"));
        if (kids == nullptr || kids->kind != Value::Array || kids->items.empty())
            return nullptr;
        node = doc.resolve(&kids->items[0]);
    }
    return nullptr;
}

// The embedded files of a name tree node and its kids.
void collectAttachments(Document& doc, const Value* node, int depth, std::vector<PdfAttachment>& out) {
    // A file without embedded files is no error: the node is null and nothing is added.
    if (node == nullptr || node->kind != Value::Dict)
        return;
    if (depth > kMaxDepth)
        refuse("the embedded files are nested too deeply");
    if (const Value* names = doc.resolve(node->get("Names")); names != nullptr && names->kind == Value::Array) {
        // The array holds pairs of key and file entry. The key is skipped, since the name is taken
        // from the entry.
        for (std::size_t i = 0; i + 1 < names->items.size(); i += 2) {
            const Value* entry = doc.resolve(&names->items[i + 1]);
            if (entry == nullptr || entry->kind != Value::Dict)
                continue;
            const Value* name = doc.resolve(entry->get("UF"));
            // UF, the Unicode name, is preferred to F. If neither is a string, the file is still
            // collected with an empty name.
            if (name == nullptr || name->kind != Value::String)
                name = doc.resolve(entry->get("F"));
            const Value* ef = doc.resolve(entry->get("EF"));
            if (ef == nullptr || ef->kind != Value::Dict || ef->get("F") == nullptr)
                continue;
            if (out.size() >= 64)
                refuse("it embeds too many files");
            out.push_back({name != nullptr && name->kind == Value::String ? textString(name->bytes) : QString(),
                           doc.streamData(ef->get("F"), "an embedded file has no content")});
        }
    }
    if (const Value* kids = doc.resolve(node->get("Kids")); kids != nullptr && kids->kind == Value::Array) {
        for (const Value& kid : kids->items)
            collectAttachments(doc, doc.resolve(&kid), depth + 1, out);
    }
}

} // namespace

bool ReportPdfReader::read(const QByteArray& document, QString* error) {
    // Clearing first lets one reader be used for several documents. After a refusal the results
    // read so far remain, so the caller has to go by the return value.
    m_subject.clear();
    m_keywords.clear();
    m_attachments.clear();
    m_text.clear();
    m_pageWidth = 0;
    m_pageHeight = 0;
    try {
        Document doc(document);
        doc.readCrossReference();
        if (const Value* info = doc.resolve(doc.trailer().get("Info")); info != nullptr && info->kind == Value::Dict) {
            // Both texts are optional: one that is absent or no string stays empty, and the
            // reading goes on.
            const Value* subject = doc.resolve(info->get("Subject"));
            const Value* keywords = doc.resolve(info->get("Keywords"));
            if (subject != nullptr && subject->kind == Value::String)
                m_subject = textString(subject->bytes);
            if (keywords != nullptr && keywords->kind == Value::String)
                m_keywords = textString(keywords->bytes);
        }
        const Value* catalog = doc.resolve(doc.trailer().get("Root"));
        if (catalog == nullptr || catalog->kind != Value::Dict)
            refuse("it has no document catalog");
        collectAttachments(doc, doc.dictAt(doc.dictAt(catalog, "Names"), "EmbeddedFiles"), 0, m_attachments);

        const Value* mediaBox = nullptr;
        const Value* resources = nullptr;
        const Value* page = firstPage(doc, doc.dictAt(catalog, "Pages"), mediaBox, resources);
        if (page == nullptr)
            refuse("it has no page");
        if (mediaBox == nullptr || mediaBox->kind != Value::Array || mediaBox->items.size() != 4 ||
            mediaBox->items[2].kind != Value::Number || mediaBox->items[3].kind != Value::Number)
            refuse("its first page has no size");
        // The third and fourth numbers serve as the size: [0 0 595 842] gives 595 by 842 points.
        m_pageWidth = mediaBox->items[2].number;
        m_pageHeight = mediaBox->items[3].number;
        if (!(m_pageWidth > 0 && m_pageWidth <= kMaxPageSize && m_pageHeight > 0 && m_pageHeight <= kMaxPageSize))
            refuse("its first page has a size no PDF page has");
        // Missing fonts are no error yet; the refusal comes when the content selects one.
        PageText text(doc, resources != nullptr ? resources->get("Font") : nullptr);
        const Value* contents = page->get("Contents");
        // The unresolved value is kept beside the resolved one: an array is read part by part with
        // the same PageText, while a single stream needs the reference itself.
        const Value* list = doc.resolve(contents);
        if (list != nullptr && list->kind == Value::Array) {
            for (const Value& part : list->items)
                text.read(doc.streamData(&part, "a page's content is missing"), m_text);
        } else {
            text.read(doc.streamData(contents, "its first page has no content"), m_text);
        }
    } catch (const Refused& refused) {
        if (error != nullptr)
            *error = QString::fromUtf8(refused.what());
        return false;
    } catch (const std::bad_alloc&) {
        // The limits hold for single values and streams, so their sum can still exhaust memory;
        // that ends as an ordinary refusal.
        if (error != nullptr)
            *error = QStringLiteral("it is too large to be read");
        return false;
    }
    return true;
}
