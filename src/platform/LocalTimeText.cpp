#include "platform/LocalTimeText.h"

#include <QFileInfo>

#include <QDateTime>

namespace {

int offsetAt(std::int64_t secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime).offsetFromUtc();
}

// A zone changes its offset at most once a day, by less than a day.
constexpr std::int64_t kDay = 24 * 3600;

} // namespace

bool localTimeOccursTwice(std::int64_t t) {
    const int own = offsetAt(t);
    // Another instant with the same local time has another offset, one the zone has a day before or
    // after: the local time is t + own, so that instant is t + own - other.
    for (const std::int64_t probe : {t - kDay, t + kDay}) {
        const int other = offsetAt(probe);
        if (other == own)
            continue;
        const std::int64_t twin = t + own - other;
        if (offsetAt(twin) == other)
            return true;
    }
    return false;
}

QString utcOffsetText(std::int64_t t) {
    const int offset = offsetAt(t);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QString localTimeText(std::int64_t t) {
    QString text = QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (localTimeOccursTwice(t))
        text += QLatin1Char(' ') + utcOffsetText(t);
    return text;
}

void readSystemTimeZoneOnce() {
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
}
