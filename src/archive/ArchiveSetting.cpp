#include "archive/ArchiveSetting.h"

#include "archive/LibPq.h"
#include "platform/ProfileFile.h"

#include <QRegularExpression>

#include <cstring>

namespace {

// ProfileFile reads at most this many characters of a value: a longer one would come back cut.
constexpr int kLongestValue = 259;

// Parses `connection` as libpq does; false with libpq's reason. `hasPassword` tells whether any
// option libpq took is a non-empty password.
bool parseConnection(const QString& connection, bool& hasPassword, QString* error) {
    hasPassword = false;
    QString loadError;
    const LibPq* pq = LibPq::load(&loadError);
    if (pq == nullptr) {
        if (error)
            *error = loadError;
        return false;
    }
    char* message = nullptr;
    PQconninfoOption* options = pq->PQconninfoParse(connection.toUtf8().constData(), &message);
    if (!options) {
        if (error)
            *error = message ? QString::fromUtf8(message).trimmed()
                             : QStringLiteral("the archive connection cannot be read (out of memory)");
        pq->PQfreemem(message);
        return false;
    }
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val && option->val[0] != '\0')
            hasPassword = true;
    }
    pq->PQconninfoFree(options);
    return true;
}

} // namespace

QString archivePasswordMessage() {
    return QStringLiteral("the archive connection holds a password: keep it in ~/.pgpass or the libpq service "
                          "file (pg_service.conf), never in config.ini");
}

bool connectionHoldsPassword(const QString& connection) {
    bool hasPassword = false;
    if (parseConnection(connection, hasPassword, nullptr))
        return hasPassword;
    // A text libpq cannot parse is refused anyway; say "password" when it names one, so that it is
    // never echoed into a log as a harmless mistake.
    return connection.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
           connection.contains(QRegularExpression(QStringLiteral("://[^/@]*:[^/@]*@")));
}

bool checkArchiveConnection(const QString& connection, QString* error) {
    if (connection.trimmed().isEmpty())
        return true;
    bool hasPassword = false;
    QString reason;
    if (!parseConnection(connection, hasPassword, &reason)) {
        if (error)
            *error = connectionHoldsPassword(connection)
                         ? archivePasswordMessage()
                         : QStringLiteral("the archive connection cannot be read: %1").arg(reason);
        return false;
    }
    if (hasPassword) {
        if (error)
            *error = archivePasswordMessage();
        return false;
    }
    return true;
}

bool readArchiveSetting(const QString& configPath, ArchiveSetting& setting, QString* error) {
    setting = ArchiveSetting();
    const QString value =
        ProfileFile(configPath).readString(QStringLiteral("Archive"), QStringLiteral("Connection"), QString());
    if (value.size() >= kLongestValue) {
        if (error)
            *error = QStringLiteral("%1: [Archive] Connection= is longer than %2 characters; name a service "
                                    "(service=NAME) in pg_service.conf instead")
                         .arg(configPath)
                         .arg(kLongestValue - 1);
        return false;
    }
    QString reason;
    if (!checkArchiveConnection(value, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(configPath, reason);
        return false;
    }
    setting.connection = value.trimmed();
    return true;
}
