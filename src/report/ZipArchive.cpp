/*
 * Reads a zip file held in memory by way of its central directory. Opening finds the end record,
 * walks the directory and lists the entries; content is unpacked only when an entry is asked for,
 * from the bytes kept at opening. Positions and sizes come from the file itself, so they are held
 * against its length before the bytes there are used. A failed opening can leave some entries
 * listed, so its result must be checked before anything else is asked.
 */
#include "report/ZipArchive.h"

#include "report/Inflate.h"

#include <zlib.h>

namespace {

constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kCentralHeaderSize = 46;
constexpr qsizetype kLocalHeaderSize = 30;
constexpr quint32 kMaxEntrySize = 64 * 1024 * 1024;
constexpr int kMaxEntries = 10000;

// Little-endian, with no bounds check: the caller must have made sure that two bytes lie at `at`.
// The casts keep a byte above 0x7F from being sign-extended into the upper half.
quint16 u16(const QByteArray& d, qsizetype at) {
    return static_cast<quint16>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

quint32 u32(const QByteArray& d, qsizetype at) {
    return static_cast<quint32>(u16(d, at)) | (static_cast<quint32>(u16(d, at + 2)) << 16);
}

bool fail(QString* error, const char* why) {
    if (error != nullptr)
        *error = QString::fromUtf8(why);
    return false;
}

} // namespace

bool ZipArchive::open(const QByteArray& zip, QString* error) {
    m_zip = zip;
    m_entries.clear();
    // The end of central directory record: within the last 22 + 65535 bytes (its comment).
    qsizetype end = -1;
    // Searched from the back, where the record lies. A file under 22 bytes gives a negative start,
    // so the loop does not run and the file is refused.
    for (qsizetype at = zip.size() - kEndRecordSize; at >= 0 && at >= zip.size() - kEndRecordSize - 0xFFFF; --at) {
        if (u32(zip, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(error, "it is not a zip file (no central directory)");
    const quint16 count = u16(zip, end + 10);
    const quint32 directorySize = u32(zip, end + 12);
    const quint32 directoryOffset = u32(zip, end + 16);
    if (count == 0xFFFF || directoryOffset == 0xFFFFFFFF)
        return fail(error, "it is a ZIP64 file, which the report writer does not make");
    // Widened before adding: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
    if (count > kMaxEntries || qsizetype{directoryOffset} + qsizetype{directorySize} > end)
        return fail(error, "its central directory lies outside the file");
    qsizetype at = directoryOffset;
    for (int i = 0; i < count; ++i) {
        if (at + kCentralHeaderSize > end || u32(zip, at) != 0x02014b50)
            return fail(error, "its central directory is damaged");
        Entry e;
        const quint16 flags = u16(zip, at + 8);
        e.method = u16(zip, at + 10);
        e.crc = u32(zip, at + 16);
        e.compressedSize = u32(zip, at + 20);
        e.size = u32(zip, at + 24);
        const quint16 nameLength = u16(zip, at + 28);
        const quint16 extraLength = u16(zip, at + 30);
        const quint16 commentLength = u16(zip, at + 32);
        e.localOffset = u32(zip, at + 42);
        if (at + kCentralHeaderSize + nameLength > end)
            return fail(error, "its central directory is damaged");
        e.name = QString::fromUtf8(zip.mid(at + kCentralHeaderSize, nameLength));
        if ((flags & 1) != 0)
            return fail(error, "it holds an encrypted entry");
        m_entries.push_back(e);
        // A 17-byte name with no extra field or comment moves on by 46 + 17 = 63 bytes; the next
        // turn checks the new position.
        at += kCentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return true;
}

bool ZipArchive::contains(const QString& name) const {
    for (const Entry& e : m_entries) {
        if (e.name == name)
            return true;
    }
    return false;
}

bool ZipArchive::entry(const QString& name, QByteArray* content, QString* error) const {
    // Cleared here and again after a failed unpacking or checksum, so a false return leaves no
    // partial content.
    content->clear();
    const Entry* found = nullptr;
    for (const Entry& e : m_entries) {
        if (e.name == name) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) {
        if (error != nullptr)
            *error = QStringLiteral("it has no %1").arg(name);
        return false;
    }
    const qsizetype local = found->localOffset;
    if (local + kLocalHeaderSize > m_zip.size() || u32(m_zip, local) != 0x04034b50)
        return fail(error, "an entry is not where its central directory says");
    // The name and extra lengths are taken from the local header, since its extra field may differ
    // in length from the directory's. An entry at 0 with a 17-byte name and no extra field has its
    // data at 30 + 17 = 47.
    const qsizetype data = local + kLocalHeaderSize + u16(m_zip, local + 26) + u16(m_zip, local + 28);
    if (data + qsizetype{found->compressedSize} > m_zip.size())
        return fail(error, "an entry runs past the end of the file");
    if (found->size > kMaxEntrySize)
        return fail(error, "an entry is too large");
    if (found->method == 0) {
        if (found->compressedSize != found->size)
            return fail(error, "a stored entry's sizes differ");
        *content = m_zip.mid(data, found->size);
    } else if (found->method == 8) {
        // The declared size, already held to kMaxEntrySize, is the bound for inflating; a result
        // shorter than declared is refused as well.
        if (!inflateBounded(m_zip.constData() + data, found->compressedSize, false, found->size, content) ||
            content->size() != qsizetype{found->size}) {
            content->clear();
            return fail(error, "a compressed entry is damaged");
        }
    } else {
        return fail(error, "an entry is compressed in a way the report writer does not use");
    }
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content->constData()),
                            static_cast<uInt>(content->size()));
    if (crc != found->crc) {
        content->clear();
        return fail(error, "an entry does not match its checksum");
    }
    return true;
}
