/*
 * Checks the path a report gets when the user names none: a file in the Data folder, named by
 * serial or else by time, first from the function itself and then through the PDF and Excel pages
 * that reset to it.
 */
#include "TestSupport.h"
#include "gui/pages/reports/CDlgExcel.h"
#include "gui/pages/reports/CDlgPdf.h"
#include "platform/Paths.h"
#include "report/ReportDestination.h"

#include <QDir>
#include <QtTest>

class TestReportDestination : public QObject {
    Q_OBJECT

private slots:
    void defaults_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        // With no serial the name is built from the time, its parts not zero-padded: 09:05:07 on
        // 24 June gives 2018_6_24_9_5_7.
        QTest::newRow("time name") << QString() << "pdf"
                                   << "2018_6_24_9_5_7.pdf";
        QTest::newRow("serial pdf") << "0012AB34"
                                    << "pdf"
                                    << "0012AB34.pdf";
        QTest::newRow("serial xls") << "0012AB34"
                                    << "xls"
                                    << "0012AB34.xls";
    }

    void defaults() {
        QFETCH(QString, serial);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        TestSupport::setTimeZone("UTC");
        // Removed in every row, so the folder found by the last check was made anew during that
        // row.
        QDir(dataRoot()).removeRecursively();
        const QDateTime at(QDate(2018, 6, 24), QTime(9, 5, 7), Qt::UTC);
        QCOMPARE(defaultReportPath(serial, extension, at), dataFolder() + QLatin1Char('/') + name);
        QVERIFY(QFileInfo(dataFolder()).isDir());
    }

    void pagesResetTheirPaths() {
        CDlgPdf pdf;
        CDlgExcel excel;
        // A path set earlier must not survive the reset.
        pdf.destinationPath = QStringLiteral("/somewhere/else.pdf");
        pdf.ResetDestination(QStringLiteral("00A1B2C3"));
        excel.ResetDestination(QStringLiteral("00A1B2C3"));
        QCOMPARE(pdf.destinationPath, dataFolder() + QStringLiteral("/00A1B2C3.pdf"));
        QCOMPARE(excel.destinationPath, dataFolder() + QStringLiteral("/00A1B2C3.xls"));
    }
};

QTEST_MAIN(TestReportDestination)
#include "TestReportDestination.moc"
