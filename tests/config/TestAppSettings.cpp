/*
 * Checks how AppSettings reads and writes config.ini: defaults for what is absent, tolerant
 * parsing of a file edited by hand, and a save that replaces the file in one step. Most cases take
 * an unused path from newPath, put content there with write if they need any, load or save, and
 * then compare the fields or the raw bytes. The save cases load the result into a second object or
 * read the file itself, so values that stayed only in memory cannot make them pass.
 */
#include "config/AppSettings.h"
#include "platform/Paths.h"
#include "platform/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

class TestAppSettings : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run, deleted with the test object. Cases keep apart by file name,
    // not by folder.
    QTemporaryDir m_dir;
    int m_counter = 0;

    // Counts up on every call, giving config1.ini, config2.ini and so on, and creates nothing, so
    // a path not yet written to also serves as the missing file.
    QString newPath() { return m_dir.filePath(QStringLiteral("config%1.ini").arg(++m_counter)); }

    // Replaces whatever the file held. The QFile closes on return, which flushes the bytes before
    // the settings are loaded from the path.
    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

private slots:
    void defaultsWithoutFile() {
        AppSettings settings;
        // Values that differ from the defaults are set first, so the checks show that loading a
        // missing file resets the fields and does not just leave them alone.
        settings.checkWpEnable = 7;
        settings.showInformationTimeout = 1;
        settings.productInfo = QStringLiteral("stale");
        settings.loadSettings(newPath());
        QCOMPARE(settings.checkWpEnable, 0);
        QCOMPARE(settings.showInformationTimeout, 2000);
        QCOMPARE(settings.productInfo, QString::fromUtf8("XXX温度记录软件"));
        QCOMPARE(settings.companyInfo, AppSettings::kDefaultCompanyInfo);
        // One line, Chinese, with the version and a placeholder for the company name.
        QVERIFY(!settings.companyInfo.contains(QLatin1Char('\n')));
        QVERIFY(settings.companyInfo.contains(QStringLiteral("1.0.0.0")));
        QVERIFY(settings.companyInfo.contains(QStringLiteral("XXX")));
        QVERIFY(settings.companyInfo.contains(QChar(0x7248))); // 版
        // The default must fit the limit on text length, or it would not survive being saved and
        // read back.
        QVERIFY(settings.companyInfo.size() <= ProfileFile::kMaxTextLength);
    }

    void configFileSitsBesideTheProgram() {
        QCOMPARE(AppSettings::defaultPath(), programDir() + QStringLiteral("/config.ini"));
    }

    // The config.ini that an installation ships holds the defaults, byte for byte as the program
    // writes them back at exit: a run by an administrator, who may write it, leaves it unchanged, so
    // the package manager never takes it for a file the administrator edited.
    void shippedFileHoldsDefaultsAsWritten() {
        QFile shipped(QStringLiteral(OLVIX_SHIPPED_CONFIG));
        QVERIFY2(shipped.open(QIODevice::ReadOnly), OLVIX_SHIPPED_CONFIG);
        const QByteArray content = shipped.readAll();
        const QString path = newPath();
        // Works on a copy, so the save below never touches the shipped file.
        write(path, content);
        AppSettings settings;
        // Differs from the default, so the comparison after loading cannot pass on a field that
        // was never set.
        settings.checkWpEnable = 7;
        settings.loadSettings(path);
        QCOMPARE(settings.checkWpEnable, AppSettings::kDefaultCheckWpEnable);
        QCOMPARE(settings.showInformationTimeout, AppSettings::kDefaultShowTimeout);
        QCOMPARE(settings.productInfo, AppSettings::kDefaultProductInfo);
        QCOMPARE(settings.companyInfo, AppSettings::kDefaultCompanyInfo);
        QVERIFY(settings.saveSettings(path));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Compares bytes, not settings: a change in key order, spacing or line ends fails here
        // even if every value reads the same.
        QCOMPARE(written.readAll(), content);
    }

    // At exit the file is created with all four keys, spelled as the file format has them.
    void saveCreatesFileWithAllKeys() {
        const QString path = newPath();
        AppSettings settings;
        settings.loadSettings(path);
        QVERIFY(settings.saveSettings(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Olvix]\n")));
        // The leading newline ties the key to the start of its line, and the closing one shows
        // that nothing follows the value.
        QVERIFY(text.contains(QStringLiteral("\nCheck WP Enable=0\n")));
        QVERIFY(text.contains(QStringLiteral("\nShow infomation timeout=2000\n")));
        QVERIFY(text.contains(QString::fromUtf8("\nProduct Info=XXX温度记录软件\n")));
        QVERIFY(
            text.contains(QStringLiteral("\nCompany Info=") + AppSettings::kDefaultCompanyInfo + QLatin1Char('\n')));
        // The section line and four keys, each ended by one newline, so there is no room for a
        // blank line or a further key.
        QCOMPARE(text.count(QLatin1Char('\n')), 5);
    }

    void readsWhatTheFileSays() {
        const QString path = newPath();
        // Section and key names in another case, keys in another order, spaces around the equals
        // sign and the value, and a text of 300 characters: all of it must be read.
        write(path, "; written by hand\n"
                    "[olvix]\n"
                    "show infomation timeout = 500\n"
                    "CHECK WP ENABLE=1\n"
                    "Product Info=  Cold chain  \n"
                    "Company Info=" +
                        QByteArray(300, 'c') + "\n");
        AppSettings settings;
        settings.loadSettings(path);
        QCOMPARE(settings.showInformationTimeout, 500);
        QCOMPARE(settings.checkWpEnable, 1);
        QCOMPARE(settings.productInfo, QStringLiteral("Cold chain"));
        // 300 characters go in and the first 259 are kept; the rest is dropped without an error.
        QCOMPARE(settings.companyInfo, QString(259, QLatin1Char('c')));

        // Saved unchanged and read again: the same settings, the comment still there.
        QVERIFY(settings.saveSettings(path));
        AppSettings again;
        again.loadSettings(path);
        QCOMPARE(again.showInformationTimeout, 500);
        QCOMPARE(again.checkWpEnable, 1);
        QCOMPARE(again.productInfo, settings.productInfo);
        QCOMPARE(again.companyInfo, settings.companyInfo);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The save keeps the section name as the user spelled it, [olvix] and not [Olvix], and
        // adds no second section above it.
        QVERIFY(file.readAll().startsWith("; written by hand\n[olvix]\n"));
    }

    void missingKeysTakeDefaults() {
        const QString path = newPath();
        // Covers two kinds of gap: Check WP Enable is there with an empty value and reads as 0,
        // while the two text keys are absent altogether.
        write(path, "[Olvix]\nShow infomation timeout=500\nCheck WP Enable=\n");
        AppSettings settings;
        settings.loadSettings(path);
        QCOMPARE(settings.showInformationTimeout, 500);
        QCOMPARE(settings.checkWpEnable, 0);
        QCOMPARE(settings.productInfo, AppSettings::kDefaultProductInfo);
        QCOMPARE(settings.companyInfo, AppSettings::kDefaultCompanyInfo);
    }

    // The keys the save adds or changes reach the file in one replacement, so a kill at any moment leaves
    // the old file or the whole new one, never one with only some of them.
    void saveReplacesTheFileOnce_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("no keys") << QByteArray("; by hand\n[Olvix]\n");
        QTest::newRow("every key changes") << QByteArray("[Olvix]\nCheck WP Enable=1\nShow infomation timeout=9\n"
                                                         "Product Info=a\nCompany Info=b\n");
    }

    // Watches the folder with inotify during one save and counts how often a file named config.ini
    // appears in it.
    void saveReplacesTheFileOnce() {
        QFETCH(QByteArray, old);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("config.ini"));
        // Only the null array of the first row means no file; an empty but non-null one would
        // create an empty file.
        if (!old.isNull())
            write(path, old);
        // Non-blocking, so the read loop below ends with an error once the queue is drained
        // instead of waiting for more events.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // The watch is on the folder because a rename over config.ini shows up there as
        // IN_MOVED_TO. It starts after the old file is written, so that write is not counted.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(), IN_MOVED_TO | IN_CREATE) >= 0);

        AppSettings settings;
        QVERIFY(settings.saveSettings(path));

        int replacements = 0;
        // The bytes are read as inotify_event structures, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Events for files of other names, such as a temporary one written before the
                // rename, are passed over.
                if (event->len > 0 && QByteArray(event->name) == "config.ini")
                    ++replacements;
                // Events vary in size: len counts the name with its padding NULs, so a header of
                // 16 bytes with a len of 16 puts the next event 32 bytes on.
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        // An existing file written in place would give 0 here, and one replacement per key would
        // give more than 1.
        QCOMPARE(replacements, 1);
        AppSettings again;
        again.loadSettings(path);
        // Reading the file back shows that the single replacement carried the new values: in the
        // last row the timeout goes from 9 to the default.
        QCOMPARE(again.showInformationTimeout, AppSettings::kDefaultShowTimeout);
        QCOMPARE(again.companyInfo, AppSettings::kDefaultCompanyInfo);
    }

    void saveFailureIsReported() {
        AppSettings settings;
        // The folder named missing does not exist, and the save must return false rather than
        // create it.
        QVERIFY(!settings.saveSettings(m_dir.filePath(QStringLiteral("missing/config.ini"))));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "TestAppSettings.moc"
