/*
 * Checks the conversion of a UTC time in seconds to local time text, above all when the text must
 * carry a UTC offset. Each row gives a zone, an instant and the expected text. The test switches
 * the process to that zone through TZ, converts the instant and puts the old zone back. The zones
 * are looked up by name, so the system needs its time zone data.
 */
#include "platform/LocalTimeText.h"

#include <QScopeGuard>
#include <QtTest>

#include <cstdint>
#include <ctime>

class TestLocalTimeText : public QObject {
    Q_OBJECT

private slots:
    // A local time carries its offset exactly when it occurs twice: in the hour that repeats when
    // daylight saving time ends (both times), never in the hour skipped when it starts.
    void offsetOnlyWhereTheTimeOccursTwice_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("utc");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before the skipped hour")
            << QByteArray("Europe/Berlin") << qint64(1774745999) << QStringLiteral("2026-03-29 01:59:59");
        // One second after the row above, yet the text jumps from 01:59:59 to 03:00:00. Nothing in
        // between exists, so neither side needs an offset.
        QTest::newRow("after the skipped hour")
            << QByteArray("Europe/Berlin") << qint64(1774746000) << QStringLiteral("2026-03-29 03:00:00");
        QTest::newRow("last second before the repeated hour")
            << QByteArray("Europe/Berlin") << qint64(1792886399) << QStringLiteral("2026-10-25 01:59:59");
        QTest::newRow("repeated hour starts in summer time")
            << QByteArray("Europe/Berlin") << qint64(1792886400) << QStringLiteral("2026-10-25 02:00:00 +02:00");
        // 02:30 comes up here and again 3600 seconds later, at 1792891800; only the offset tells
        // the two texts apart.
        QTest::newRow("repeated hour, summer time")
            << QByteArray("Europe/Berlin") << qint64(1792888200) << QStringLiteral("2026-10-25 02:30:00 +02:00");
        QTest::newRow("last second of summer time")
            << QByteArray("Europe/Berlin") << qint64(1792889999) << QStringLiteral("2026-10-25 02:59:59 +02:00");
        QTest::newRow("first second of winter time")
            << QByteArray("Europe/Berlin") << qint64(1792890000) << QStringLiteral("2026-10-25 02:00:00 +01:00");
        QTest::newRow("repeated hour, winter time")
            << QByteArray("Europe/Berlin") << qint64(1792891800) << QStringLiteral("2026-10-25 02:30:00 +01:00");
        QTest::newRow("after the repeated hour")
            << QByteArray("Europe/Berlin") << qint64(1792893600) << QStringLiteral("2026-10-25 03:00:00");
        QTest::newRow("west of UTC, daylight time")
            << QByteArray("America/New_York") << qint64(1793511000) << QStringLiteral("2026-11-01 01:30:00 -04:00");
        QTest::newRow("west of UTC, standard time")
            << QByteArray("America/New_York") << qint64(1793514600) << QStringLiteral("2026-11-01 01:30:00 -05:00");
        // The clock goes back by 30 minutes here, not 60, so 01:30 returns after 1800 seconds.
        // Code that assumed a full hour would fail these rows.
        QTest::newRow("half-hour change, before")
            << QByteArray("Australia/Lord_Howe") << qint64(1775313000) << QStringLiteral("2026-04-05 01:30:00 +11:00");
        QTest::newRow("half-hour change, after")
            << QByteArray("Australia/Lord_Howe") << qint64(1775314800) << QStringLiteral("2026-04-05 01:30:00 +10:30");
        QTest::newRow("half-hour change, past it")
            << QByteArray("Australia/Lord_Howe") << qint64(1775316600) << QStringLiteral("2026-04-05 02:00:00");
        // The same instant as 02:30 +02:00 in Berlin. UTC has no clock changes, so no offset
        // appears.
        QTest::newRow("UTC") << QByteArray("UTC") << qint64(1792888200) << QStringLiteral("2026-10-25 00:30:00");
    }

    void offsetOnlyWhereTheTimeOccursTwice() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, utc);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("TZ");
        // Runs on leaving the function, also when a failed QCOMPARE returns early, so the next row
        // starts from the old zone. A null array means TZ was not set, which differs from set but
        // empty.
        const auto restore = qScopeGuard([&saved] {
            if (saved.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", saved);
            tzset();
        });
        qputenv("TZ", zone);
        // The C library keeps the zone it read earlier; tzset makes it read TZ again.
        tzset();
        QCOMPARE(localTimeText(utc), expected);
    }
};

QTEST_GUILESS_MAIN(TestLocalTimeText)
#include "TestLocalTimeText.moc"
