/*
 * Opens a zip held in memory with libzip and hands out its entry names and contents. A successful
 * open() keeps both the bytes and the libzip handle, and the other methods work on that handle;
 * without one they find no entry or fail. Reading an entry goes from its name to an index, to its
 * declared size and then to its data, and the caller receives the data only when every check has
 * passed.
 */
#include "reportcheck/ZipArchive.h"

#include <zip.h>

namespace {

// No entry of a report is near this; a larger one is refused before it is inflated.
constexpr zip_uint64_t kMaxEntrySize = 64 * 1024 * 1024;

bool fail(QString* error, const QString& why) {
    if (error != nullptr)
        *error = why;
    return false;
}

} // namespace

void ZipArchive::Closer::operator()(struct zip* archive) const {
    zip_discard(archive);
}

ZipArchive::ZipArchive() = default;
// Members are destroyed in reverse order, so the handle goes before the bytes it reads from.
ZipArchive::~ZipArchive() = default;

bool ZipArchive::open(const QByteArray& zip, QString* error) {
    // The earlier archive still reads from the old bytes, so it is closed before they are
    // replaced.
    m_archive.reset();
    m_zip = zip;
    zip_error_t why;
    zip_error_init(&why);
    // The 0 passed below tells libzip not to free the buffer: m_zip owns it and must stay
    // unchanged while the archive is open.
    zip_source_t* source =
        zip_source_buffer_create(m_zip.constData(), static_cast<zip_uint64_t>(m_zip.size()), 0, &why);
    struct zip* archive = source != nullptr ? zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &why) : nullptr;
    if (archive == nullptr) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&why));
        zip_error_fini(&why);
        // Only a successful open takes over the source; after a failure it is still ours to free.
        if (source != nullptr)
            zip_source_free(source);
        return fail(error, QStringLiteral("it is not a zip file that can be read (%1)").arg(reason));
    }
    zip_error_fini(&why);
    m_archive.reset(archive);
    return true;
}

bool ZipArchive::contains(const QString& name) const {
    return m_archive != nullptr && zip_name_locate(m_archive.get(), name.toUtf8().constData(), 0) >= 0;
}

QStringList ZipArchive::names() const {
    QStringList names;
    if (m_archive == nullptr)
        return names;
    const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // An entry without a name still gets an empty string, so positions in the list match the
        // zip's indexes.
        names.append(name != nullptr ? QString::fromUtf8(name) : QString());
    }
    return names;
}

bool ZipArchive::entry(const QString& name, QByteArray* content, QString* error) const {
    content->clear();
    if (m_archive == nullptr)
        return fail(error, QStringLiteral("it is not a zip file that can be read"));
    const zip_int64_t index = zip_name_locate(m_archive.get(), name.toUtf8().constData(), 0);
    if (index < 0)
        return fail(error, QStringLiteral("it has no part %1").arg(name));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return fail(error, QStringLiteral("its part %1 cannot be read").arg(name));
    if (stat.size > kMaxEntrySize)
        return fail(error, QStringLiteral("its part %1 is too large").arg(name));
    zip_file_t* file = zip_fopen_index(m_archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return fail(error, QStringLiteral("its part %1 cannot be read (%2)")
                               .arg(name, QString::fromUtf8(zip_strerror(m_archive.get()))));
    }
    // The size was checked above, so a declared size cannot force a huge allocation.
    QByteArray data(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    // Reading on to the end checks the entry's CRC-32; nothing may follow the size it declares.
    char extra = 0;
    const zip_int64_t after = read == static_cast<zip_int64_t>(stat.size) ? zip_fread(file, &extra, 1) : -1;
    // The message belongs to the open file, so it is copied before zip_fclose() frees it.
    const QString reason = QString::fromUtf8(zip_file_strerror(file));
    const int closed = zip_fclose(file);
    if (read != static_cast<zip_int64_t>(stat.size) || after != 0 || closed != 0)
        return fail(error, QStringLiteral("its part %1 is damaged (%2)").arg(name, reason));
    *content = data;
    return true;
}
