#include "report/FontSubset.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// A damaged or unsupported face; the text says what is wrong with it.
struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Big-endian reads that never leave the file.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    std::uint16_t u16(qsizetype at) const {
        check(at, 2);
        return static_cast<std::uint16_t>((byte(at) << 8) | byte(at + 1));
    }
    std::int16_t i16(qsizetype at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(qsizetype at) const {
        check(at, 4);
        return (std::uint32_t(byte(at)) << 24) | (std::uint32_t(byte(at + 1)) << 16) |
               (std::uint32_t(byte(at + 2)) << 8) | std::uint32_t(byte(at + 3));
    }
    QByteArray bytes(qsizetype at, qsizetype length) const {
        check(at, length);
        return m_data.mid(at, length);
    }

private:
    unsigned byte(qsizetype at) const { return static_cast<unsigned char>(m_data[at]); }
    void check(qsizetype at, qsizetype length) const {
        if (at < 0 || length < 0 || at > m_data.size() - length)
            throw FontError("the font file is cut short");
    }
    const QByteArray& m_data;
};

void putU16(QByteArray& out, unsigned value) {
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

void putU32(QByteArray& out, std::uint32_t value) {
    putU16(out, value >> 16);
    putU16(out, value & 0xFFFF);
}

void setU16(QByteArray& out, qsizetype at, unsigned value) {
    out[at] = static_cast<char>((value >> 8) & 0xFF);
    out[at + 1] = static_cast<char>(value & 0xFF);
}

void setU32(QByteArray& out, qsizetype at, std::uint32_t value) {
    setU16(out, at, value >> 16);
    setU16(out, at + 2, value & 0xFFFF);
}

std::uint32_t checksum(const QByteArray& table) {
    QByteArray padded = table;
    while (padded.size() % 4 != 0)
        padded.append('\0');
    const Reader r(padded);
    std::uint32_t sum = 0;
    for (qsizetype at = 0; at < padded.size(); at += 4)
        sum += r.u32(at);
    return sum;
}

// The greatest power of two not above n (n >= 1), and its exponent.
std::pair<unsigned, unsigned> powerBelow(unsigned n) {
    unsigned power = 1, exponent = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++exponent;
    }
    return {power, exponent};
}

class Subsetter {
public:
    Subsetter(const QByteArray& font, int faceIndex) : m_r(font) {
        qsizetype face = 0;
        if (m_r.u32(0) == 0x74746366) { // "ttcf": a collection
            if (faceIndex < 0 || std::uint32_t(faceIndex) >= m_r.u32(8))
                throw FontError("the font file has no face " + std::to_string(faceIndex));
            face = m_r.u32(12 + 4 * qsizetype(faceIndex));
        } else if (faceIndex != 0) {
            throw FontError("the font file has no face " + std::to_string(faceIndex));
        }
        if (m_r.u32(face) != 0x00010000)
            throw FontError("the face has no TrueType outlines");
        const unsigned tables = m_r.u16(face + 4);
        for (unsigned i = 0; i < tables; ++i) {
            const qsizetype record = face + 12 + 16 * qsizetype(i);
            const QByteArray tag = m_r.bytes(record, 4);
            const qsizetype offset = m_r.u32(record + 8);
            const qsizetype length = m_r.u32(record + 12);
            m_r.bytes(offset, length); // the table lies within the file
            m_tables[tag] = {offset, length};
        }
        for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cmap", "post"}) {
            if (m_tables.find(tag) == m_tables.end())
                throw FontError(std::string("the face has no \"") + tag + "\" table");
        }
        m_glyphCount = m_r.u16(table("maxp") + 4);
        m_metricCount = m_r.u16(table("hhea") + 34);
        m_longOffsets = m_r.i16(table("head") + 50) != 0;
        if (m_metricCount == 0 || m_metricCount > m_glyphCount)
            throw FontError("the face's horizontal metrics do not match its glyphs");
        findCharacterMap();
    }

    QByteArray subset(const std::vector<char16_t>& characters) {
        // The glyphs kept, old numbers in order: the missing glyph, the characters' glyphs and every
        // component of a composite glyph among them.
        std::map<char16_t, unsigned> glyphOf;
        std::set<unsigned> kept{0};
        for (const char16_t c : characters) {
            const unsigned glyph = lookup(c);
            if (glyph != 0 && glyph < m_glyphCount) {
                glyphOf[c] = glyph;
                kept.insert(glyph);
            }
        }
        std::vector<unsigned> pending(kept.begin(), kept.end());
        while (!pending.empty()) {
            const unsigned glyph = pending.back();
            pending.pop_back();
            for (const unsigned component : components(glyph)) {
                if (component < m_glyphCount && kept.insert(component).second)
                    pending.push_back(component);
            }
        }
        std::map<unsigned, unsigned> newNumber;
        for (const unsigned glyph : kept)
            newNumber.emplace(glyph, unsigned(newNumber.size()));

        QByteArray glyf, loca, hmtx;
        for (const auto& [glyph, number] : newNumber) {
            Q_UNUSED(number)
            putU32(loca, std::uint32_t(glyf.size()));
            QByteArray outline = glyphData(glyph);
            renumberComponents(outline, newNumber);
            glyf.append(outline);
            while (glyf.size() % 4 != 0)
                glyf.append('\0');
            const auto [advance, bearing] = metrics(glyph);
            putU16(hmtx, advance);
            putU16(hmtx, bearing);
        }
        putU32(loca, std::uint32_t(glyf.size()));
        const unsigned count = unsigned(newNumber.size());

        std::map<QByteArray, QByteArray> out;
        out["glyf"] = glyf;
        out["loca"] = loca;
        out["hmtx"] = hmtx;
        out["cmap"] = characterMap(glyphOf, newNumber);
        QByteArray head = copy("head");
        setU32(head, 8, 0);  // checkSumAdjustment, set below
        setU16(head, 50, 1); // long offsets in loca
        out["head"] = head;
        QByteArray hhea = copy("hhea");
        setU16(hhea, 34, count);
        out["hhea"] = hhea;
        QByteArray maxp = copy("maxp");
        setU16(maxp, 4, count);
        out["maxp"] = maxp;
        // Version 3: the same style values, no glyph names (they would name the old numbers).
        QByteArray post = m_r.bytes(table("post"), 32);
        setU32(post, 0, 0x00030000);
        out["post"] = post;
        for (const char* tag : {"OS/2", "name", "cvt ", "fpgm", "prep"}) {
            if (m_tables.find(tag) != m_tables.end())
                out[tag] = copy(tag);
        }
        return assemble(out);
    }

private:
    qsizetype table(const char* tag) const { return m_tables.at(tag).first; }
    QByteArray copy(const char* tag) const {
        const auto& [offset, length] = m_tables.at(tag);
        return m_r.bytes(offset, length);
    }

    // The format 4 subtable of the Unicode character map (platform 3 encoding 1, or platform 0).
    void findCharacterMap() {
        const qsizetype cmap = table("cmap");
        const unsigned subtables = m_r.u16(cmap + 2);
        for (unsigned i = 0; i < subtables; ++i) {
            const qsizetype record = cmap + 4 + 8 * qsizetype(i);
            const unsigned platform = m_r.u16(record);
            const unsigned encoding = m_r.u16(record + 2);
            const qsizetype at = cmap + m_r.u32(record + 4);
            if (((platform == 3 && encoding == 1) || platform == 0) && m_r.u16(at) == 4) {
                m_map = at;
                return;
            }
        }
        throw FontError("the face has no Unicode character map");
    }

    unsigned lookup(char16_t c) const {
        const unsigned segments = m_r.u16(m_map + 6) / 2;
        const qsizetype ends = m_map + 14;
        const qsizetype starts = ends + 2 * qsizetype(segments) + 2;
        const qsizetype deltas = starts + 2 * qsizetype(segments);
        const qsizetype ranges = deltas + 2 * qsizetype(segments);
        for (unsigned i = 0; i < segments; ++i) {
            if (m_r.u16(ends + 2 * i) < c)
                continue;
            const unsigned start = m_r.u16(starts + 2 * i);
            if (start > c)
                return 0;
            const unsigned delta = m_r.u16(deltas + 2 * i);
            const unsigned range = m_r.u16(ranges + 2 * i);
            if (range == 0)
                return (c + delta) & 0xFFFF;
            const unsigned glyph = m_r.u16(ranges + 2 * i + range + 2 * (c - start));
            return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
        }
        return 0;
    }

    std::pair<qsizetype, qsizetype> glyphRange(unsigned glyph) const {
        const qsizetype loca = table("loca");
        const qsizetype start = m_longOffsets ? m_r.u32(loca + 4 * glyph) : 2 * qsizetype(m_r.u16(loca + 2 * glyph));
        const qsizetype end =
            m_longOffsets ? m_r.u32(loca + 4 * (glyph + 1)) : 2 * qsizetype(m_r.u16(loca + 2 * (glyph + 1)));
        if (end < start || end > m_tables.at("glyf").second)
            throw FontError("the face's glyph locations are damaged");
        return {table("glyf") + start, end - start};
    }

    QByteArray glyphData(unsigned glyph) const {
        const auto [at, length] = glyphRange(glyph);
        return m_r.bytes(at, length);
    }

    // The offsets of the glyph numbers in a composite outline (none in a simple one).
    static std::vector<qsizetype> componentOffsets(const QByteArray& outline) {
        std::vector<qsizetype> offsets;
        const Reader r(outline);
        if (outline.size() < 10 || r.i16(0) >= 0)
            return offsets;
        qsizetype at = 10;
        for (;;) {
            const unsigned flags = r.u16(at);
            r.u16(at + 2);
            offsets.push_back(at + 2);
            at += 4 + ((flags & 0x0001) ? 4 : 2); // the arguments: words or bytes
            if (flags & 0x0008)
                at += 2; // one scale
            else if (flags & 0x0040)
                at += 4; // x and y scales
            else if (flags & 0x0080)
                at += 8; // a two-by-two matrix
            if (!(flags & 0x0020))
                break; // no more components
        }
        return offsets;
    }

    std::vector<unsigned> components(unsigned glyph) const {
        const QByteArray outline = glyphData(glyph);
        const Reader r(outline);
        std::vector<unsigned> glyphs;
        for (const qsizetype at : componentOffsets(outline))
            glyphs.push_back(r.u16(at));
        return glyphs;
    }

    static void renumberComponents(QByteArray& outline, const std::map<unsigned, unsigned>& newNumber) {
        const Reader r(outline);
        for (const qsizetype at : componentOffsets(outline)) {
            const auto it = newNumber.find(r.u16(at));
            setU16(outline, at, it == newNumber.end() ? 0 : it->second);
        }
    }

    std::pair<unsigned, unsigned> metrics(unsigned glyph) const {
        const qsizetype hmtx = table("hmtx");
        if (glyph < m_metricCount)
            return {m_r.u16(hmtx + 4 * glyph), m_r.u16(hmtx + 4 * glyph + 2)};
        return {m_r.u16(hmtx + 4 * (m_metricCount - 1)),
                m_r.u16(hmtx + 4 * qsizetype(m_metricCount) + 2 * (glyph - m_metricCount))};
    }

    // A Unicode character map (platform 3, encoding 1) in format 4: one segment for every run of
    // characters whose glyphs follow one another, and the closing segment.
    static QByteArray characterMap(const std::map<char16_t, unsigned>& glyphOf,
                                   const std::map<unsigned, unsigned>& newNumber) {
        struct Segment {
            unsigned start, end, delta;
        };
        std::vector<Segment> segments;
        for (const auto& [c, glyph] : glyphOf) {
            const unsigned number = newNumber.at(glyph);
            const unsigned delta = (number - c) & 0xFFFF;
            if (!segments.empty() && segments.back().end + 1 == c && segments.back().delta == delta)
                segments.back().end = c;
            else
                segments.push_back({c, c, delta});
        }
        if (segments.empty() || segments.back().end != 0xFFFF)
            segments.push_back({0xFFFF, 0xFFFF, 1});
        const unsigned count = unsigned(segments.size());
        const auto [power, exponent] = powerBelow(count);
        QByteArray sub;
        putU16(sub, 4);
        putU16(sub, 16 + 8 * count); // length
        putU16(sub, 0);              // language
        putU16(sub, 2 * count);
        putU16(sub, 2 * power);
        putU16(sub, exponent);
        putU16(sub, 2 * count - 2 * power);
        for (const Segment& s : segments)
            putU16(sub, s.end);
        putU16(sub, 0);
        for (const Segment& s : segments)
            putU16(sub, s.start);
        for (const Segment& s : segments)
            putU16(sub, s.delta);
        for (unsigned i = 0; i < count; ++i)
            putU16(sub, 0);
        QByteArray cmap;
        putU16(cmap, 0);
        putU16(cmap, 1);
        putU16(cmap, 3);
        putU16(cmap, 1);
        putU32(cmap, 12);
        return cmap + sub;
    }

    static QByteArray assemble(const std::map<QByteArray, QByteArray>& tables) {
        const unsigned count = unsigned(tables.size());
        const auto [power, exponent] = powerBelow(count);
        QByteArray font;
        putU32(font, 0x00010000);
        putU16(font, count);
        putU16(font, 16 * power);
        putU16(font, exponent);
        putU16(font, 16 * count - 16 * power);
        qsizetype offset = 12 + 16 * qsizetype(count);
        QByteArray body;
        qsizetype headAt = -1;
        for (const auto& [tag, data] : tables) {
            font.append(tag);
            putU32(font, checksum(data));
            putU32(font, std::uint32_t(offset + body.size()));
            putU32(font, std::uint32_t(data.size()));
            if (tag == "head")
                headAt = offset + body.size();
            body.append(data);
            while (body.size() % 4 != 0)
                body.append('\0');
        }
        font.append(body);
        if (headAt >= 0)
            setU32(font, headAt + 8, 0xB1B0AFBAu - checksum(font));
        return font;
    }

    const Reader m_r;
    std::map<QByteArray, std::pair<qsizetype, qsizetype>> m_tables;
    unsigned m_glyphCount = 0;
    unsigned m_metricCount = 0;
    bool m_longOffsets = false;
    qsizetype m_map = 0;
};

} // namespace

QByteArray subsetTrueTypeFont(const QByteArray& font, int faceIndex, const std::vector<char16_t>& characters,
                              QString* errorText) {
    try {
        return Subsetter(font, faceIndex).subset(characters);
    } catch (const FontError& error) {
        if (errorText != nullptr)
            *errorText = QString::fromStdString(error.what());
        return QByteArray();
    }
}
