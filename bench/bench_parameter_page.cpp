// The parameter page with a full log (8772 readings) in the window: one step of a limit arrow up to
// the chart, table and summary texts showing the new limit (what a user holding the arrow waits for
// per step), a Write up to the settings area being ready to send, and the product list redrawn with
// ten entries. Prints the median of repeated runs.
//
//   bench_parameter_page [runs]

#include "BenchTiming.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/pages/parameters/CUpDownCtrl.h"
#include "logdata/BinFile.h"
#include "logdata/LogFileFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("NIMBREL_ROOT", dir.filePath(QStringLiteral("root")).toLocal8Bit());
    qputenv("OLVIX_INSTANCE_NAME", QByteArray("olvix-bench-parameters"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

    COlvixDlg window({dir.filePath(QStringLiteral("config.ini")), QString()});
    if (!window.OnInitDialog())
        return 1;
    const QString path = dir.filePath(QStringLiteral("full.bin"));
    TestLog log;
    log.samples = ImageLayout::kMaxSamples;
    log.standardSampleValue = 40000;
    log.sensorSampleValue = 41000;
    log.lowerLimitCode = 600;
    log.upperLimitCode = 500;
    writeBinFile(path, makeTestImage(log));
    window.loadLogFile(path);
    std::printf("%zu readings in the window\n", window.logData().samples.size());

    CDlgParameters* page = window.parametersPage();
    auto* upDown = qobject_cast<CUpDownCtrl*>(page->control(1043));
    int direction = 1;
    printFigure("limit step to chart, table and summary texts", medianMicroseconds(runs, [&] {
                    if (upDown->pos() >= 60 || upDown->pos() <= -20)
                        direction = -direction;
                    upDown->step(direction);
                    QCoreApplication::processEvents();
                }));

    ParameterState& state = page->state();
    state.productName = QString(20, QLatin1Char('N'));
    for (int i = 0; i < 6; ++i)
        state.AddProduct();
    state.productName = QStringLiteral("Small");
    while (state.products.entries().size() < 10)
        state.AddProduct();
    printFigure("product list of ten entries redrawn", medianMicroseconds(runs, [&] { page->RefreshProductList(); }));

    // The part of Write before the message to the main window (which would send it to a logger).
    LoggerImage image = window.logData().image;
    printFigure("Write: controls read, settings area and product block stored", medianMicroseconds(runs, [&] {
                    page->UpdateData(true);
                    state.StoreParameters(image, window.calibratedTable(), 1719900000);
                    state.products.EncodeProductList();
                    state.products.copyToProductBlock(image);
                }));
    return 0;
}
