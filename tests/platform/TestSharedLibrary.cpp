#include "platform/SharedLibrary.h"

#include <QtTest>

#include <cstring>

// A library opened at first use: it works as linked when it is there, and says in words why not when
// it or one of its functions is missing (the archive and the workbook report show that text).
class TestSharedLibrary : public QObject {
    Q_OBJECT

private slots:
    void functionOfAnOpenedLibraryIsCalled() {
        SharedLibrary library;
        QVERIFY(library.open("libc.so.6"));
        decltype(&std::strlen) length = nullptr;
        QVERIFY(library.resolve("strlen", length));
        QCOMPARE(length("logger"), std::size_t(6));
        QVERIFY(library.error().isEmpty());
    }

    void failuresAreNamed_data() {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("named");
        QTest::newRow("missing library") << QByteArray("libolvix-no-such-library.so.1") << QByteArray("strlen")
                                         << QStringLiteral("libolvix-no-such-library.so.1 cannot be loaded");
        QTest::newRow("missing function") << QByteArray("libc.so.6") << QByteArray("olvix_no_such_function")
                                          << QStringLiteral("libc.so.6 has no function olvix_no_such_function");
    }

    void failuresAreNamed() {
        QFETCH(QByteArray, soname);
        QFETCH(QByteArray, function);
        QFETCH(QString, named);
        SharedLibrary library;
        library.open(soname.constData());
        decltype(&std::strlen) found = &std::strlen;
        QVERIFY(!library.resolve(function.constData(), found));
        QVERIFY(found == nullptr);
        QVERIFY2(library.error().contains(named), qPrintable(library.error()));
        // The first reason stays when more steps fail after it.
        decltype(&std::strlen) other = nullptr;
        library.resolve("olvix_another_missing_function", other);
        QVERIFY2(library.error().contains(named), qPrintable(library.error()));
    }
};

QTEST_GUILESS_MAIN(TestSharedLibrary)
#include "TestSharedLibrary.moc"
