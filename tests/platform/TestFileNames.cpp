#include "platform/FileNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class TestFileNames : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("0012ABCD_2018-07-03_14-05-09.bin")
                               << QStringLiteral("0012ABCD_2018-07-03_14-05-09.bin");
        QTest::newRow("utf-8") << QByteArray("\xe6\xb8\xa9\xe5\xba\xa6.bin") << QStringLiteral(u"温度.bin");
        // GBK 温度: C2 B6 happens to be valid UTF-8 (U+00B6), the bytes around it are not.
        QTest::newRow("gbk") << QByteArray("\xce\xc2\xb6\xc8.bin")
                             << QString(QChar(0xDCCE)) + QChar(0x00B6) + QChar(0xDCC8) + QStringLiteral(".bin");
        QTest::newRow("latin-1") << QByteArray("caf\xe9.bin")
                                 << QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".bin");
        QTest::newRow("cut sequence") << QByteArray("a\xe6\xb8") << QStringLiteral("a") + QChar(0xDCE6) + QChar(0xDCB8);
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xb2\x80") << QString(QChar(0xDCED)) + QChar(0xDCB2) + QChar(0xDC80);
        // U+10480 is the pair D801 DC80: its low half must not be taken for the escaped byte 0x80.
        QTest::newRow("pair beside a raw byte")
            << QByteArray("\xf0\x90\x92\x80\x80") << QString::fromUtf8("\xf0\x90\x92\x80") + QChar(0xDC80);
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QString(QChar(0xDCC0)) + QChar(0xDCAF);
        // U+FEFF is a character of the name wherever it stands, also first and after a raw byte.
        QTest::newRow("leading BOM") << QByteArray("\xef\xbb\xbf"
                                                   "a.bin")
                                     << QString(QChar(0xFEFF)) + QStringLiteral("a.bin");
        QTest::newRow("BOM after a raw byte")
            << QByteArray("\xfd\xef\xbb\xbf") << QString(QChar(0xDCFD)) + QChar(0xFEFF);
    }

    void roundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(decodeFileName(bytes), shown);
        QCOMPARE(encodeFileName(shown), bytes);
    }

    // A file whose name is not UTF-8 opens through the name the program shows for it.
    void listedNameOpens() {
        QTemporaryDir dir;
        const QByteArray native = QFile::encodeName(dir.path()) + "/\xce\xc2\xb6\xc8.bin";
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString shown = dir.path() + QLatin1Char('/') + decodeFileName("\xce\xc2\xb6\xc8.bin");
        QCOMPARE(::access(encodeFileName(shown).constData(), F_OK), 0);
        QCOMPARE(::unlink(native.constData()), 0); // Qt could not remove it with the folder
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "TestFileNames.moc"
