// olvix-report: the PDF report and the workbook of saved downloads, written by the same pages, writers
// and chart rendering as the window's Save PDF and Save Excel, without a display.
//
//   olvix-report FILE.bin [--pdf OUT.pdf] [--excel OUT.xls] [--report-date "YYYY-MM-DD HH:MM:SS"]
//   olvix-report FILE.bin... [--pdf-dir DIR] [--excel-dir DIR] [--report-date ...]
//   olvix-report FILE.bin --pdf|--excel OUT --report-date STAMP --trail-head HEX|none --no-record
//
// The last form makes a report again exactly as it was made, from what the report records (its date
// with the offset from UTC, its trail head), and leaves the audit trail alone: olvix-cli verify compares
// it with the report it checks.
//
// olvix-cli starts it for "olvix-cli report". Each download is loaded as the history page loads it. In a
// folder a report gets the name of the default destination ("<serial>.pdf"); downloads of one run that
// would share a name are named after their .bin file instead. Prints each report written; exits with 0
// only when every report was written and named on standard output, else with 2 after saying what failed.

#include "analysis/LogSummary.h"
#include "config/ParameterState.h"
#include "config/ReferenceTableFile.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "gui/pages/reports/CDlgExcel.h"
#include "gui/pages/reports/CDlgPdf.h"
#include "gui/pages/table/CDlgTable.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LogData.h"
#include "logdata/ResistanceTable.h"
#include "platform/DestinationCheck.h"
#include "platform/Paths.h"
#include "report/ReportDestination.h"
#include "report/ReportInput.h"
#include "platform/LocalTimeText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kExitFailed = 2;

struct Options {
    QStringList files;
    QString pdf;
    QString excel;
    QString pdfDir;
    QString excelDir;
    QDateTime reportDate;
    std::optional<QString> trailHead; // the head to record instead of the trail's own ("" for none)
    bool record = true;               // whether each report gets its record in the audit trail
};

void message(const QString& text) {
    std::fprintf(stderr, "olvix-report: %s\n", qPrintable(text));
}

const char kUsage[] =
    "usage: olvix-report FILE.bin [--pdf OUT.pdf] [--excel OUT.xls] [--report-date \"YYYY-MM-DD HH:MM:SS\"]\n"
    "       olvix-report FILE.bin... [--pdf-dir DIR] [--excel-dir DIR] [--report-date \"YYYY-MM-DD HH:MM:SS\"]\n"
    "       olvix-report FILE.bin --pdf|--excel OUT --report-date YYYY-MM-DDTHH:MM:SS+HH:MM\n"
    "                    --trail-head HEX|none --no-record\n"
    "       olvix-report --help | --version\n"
    "\n"
    "Writes the PDF report and the workbook of saved downloads without a display, as Save PDF and Save\n"
    "Excel write them in the window; \"olvix-cli report\" runs it with the same arguments.\n"
    "--trail-head records that audit trail head instead of the trail's own, --no-record writes no record\n"
    "to the audit trail: with the date a report records, they make that report again for a check.\n";

void usage() {
    std::fputs(kUsage, stderr);
}

// Prints `text` on standard output; 0, or kExitFailed when it cannot be written.
int printOut(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        message(QStringLiteral("standard output cannot be written"));
        return kExitFailed;
    }
    return 0;
}

bool parseOptions(const QStringList& args, Options& options) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        QString* value = nullptr;
        QString dateText;
        QString headText;
        if (arg == QLatin1String("--pdf"))
            value = &options.pdf;
        else if (arg == QLatin1String("--excel"))
            value = &options.excel;
        else if (arg == QLatin1String("--pdf-dir"))
            value = &options.pdfDir;
        else if (arg == QLatin1String("--excel-dir"))
            value = &options.excelDir;
        else if (arg == QLatin1String("--report-date"))
            value = &dateText;
        else if (arg == QLatin1String("--trail-head"))
            value = &headText;
        else if (arg == QLatin1String("--no-record")) {
            options.record = false;
            continue;
        } else if (arg.startsWith(QLatin1String("--"))) {
            message(QStringLiteral("unknown option %1").arg(arg));
            return false;
        } else {
            options.files.append(arg);
            continue;
        }
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
            message(QStringLiteral("%1 needs a value").arg(arg));
            return false;
        }
        *value = args.at(++i);
        if (value == &dateText) {
            options.reportDate = QDateTime::fromString(dateText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!options.reportDate.isValid())
                options.reportDate = parseReportDateStamp(dateText);
            if (!options.reportDate.isValid()) {
                message(QStringLiteral("--report-date \"%1\" is not a date and time YYYY-MM-DD HH:MM:SS or "
                                       "YYYY-MM-DDTHH:MM:SS+HH:MM")
                            .arg(dateText));
                return false;
            }
        } else if (value == &headText) {
            if (headText == QLatin1String("none")) {
                options.trailHead = QString();
            } else if (isSha256Hex(headText)) {
                options.trailHead = headText;
            } else {
                message(
                    QStringLiteral("--trail-head \"%1\" is neither a SHA-256 (64 hex digits) nor none").arg(headText));
                return false;
            }
        }
    }
    if (options.files.isEmpty()) {
        message(QStringLiteral("no download given"));
        return false;
    }
    if (options.pdf.isEmpty() && options.excel.isEmpty() && options.pdfDir.isEmpty() && options.excelDir.isEmpty()) {
        message(QStringLiteral("no report asked for: give --pdf, --excel, --pdf-dir or --excel-dir"));
        return false;
    }
    if ((!options.pdf.isEmpty() || !options.excel.isEmpty()) && options.files.size() > 1) {
        message(QStringLiteral("--pdf and --excel take one download; use --pdf-dir and --excel-dir for several"));
        return false;
    }
    if (!options.reportDate.isValid())
        options.reportDate = QDateTime::currentDateTime();
    return true;
}

// A saved download as the history page's Load makes it the current log: the settings into the parameter
// state, the table calibrated for the logger, the limits, the readings, the summary and the products.
struct LoadedLog {
    LogData log;
    ParameterState state;
    LogSummary summary;
};

bool loadDownload(const QString& path, const ReferenceTables& refs, std::int64_t now, LoadedLog& loaded) {
    const QFileInfo info(path);
    if (!info.exists()) {
        message(QStringLiteral("%1: no such file").arg(path));
        return false;
    }
    if (!info.isFile() || readBinFile(path, loaded.log.image) != BinFileRead::Complete) {
        message(QStringLiteral("%1: cannot be read as a download").arg(path));
        return false;
    }
    LogData& log = loaded.log;
    log.parameters = decodeLoggerParameters(log.image);
    log.transport = decodeTransportInfo(log.image);
    auto calibrated = std::make_unique<ResistanceTable>();
    calibrateTable(log.parameters.standardSampleValue, log.parameters.sensorSampleValue, refs, *calibrated);
    checkLimitsFitTable(log.parameters.lowerLimitCode, log.parameters.upperLimitCode, *calibrated);
    loaded.state.ShowParameters(log.image, *calibrated, now);
    unpackSampleArea(log.image, log.codes);
    buildSampleList(log.codes, loaded.state.lowerLimit, loaded.state.upperLimit, *calibrated, log.samples);
    loaded.summary = ComputeLogSummary(log, *calibrated);
    loaded.state.products.DecodeProductList(log.image);
    if (log.samples.empty()) {
        message(QStringLiteral("%1: the download holds no readings").arg(path));
        return false;
    }
    return true;
}

// The report names in a folder: the default destination's name, or the .bin file's name for downloads of
// this run that would otherwise share one.
QStringList namesInFolder(const QStringList& files, const QStringList& defaultNames, const QString& extension) {
    QHash<QString, int> uses;
    for (const QString& name : defaultNames)
        ++uses[name];
    QStringList names;
    QHash<QString, int> taken;
    for (int i = 0; i < files.size(); ++i) {
        QString name = defaultNames.at(i);
        if (uses.value(name) > 1)
            name = QFileInfo(files.at(i)).completeBaseName() + QLatin1Char('.') + extension;
        const int n = ++taken[name];
        if (n > 1)
            name = QFileInfo(name).completeBaseName() + QStringLiteral("_%1.").arg(n) + extension;
        names.append(name);
    }
    return names;
}

// False when standard output was closed when the program started (see main).
bool g_standardOutputOpen = true;

bool writeReport(ReportPage& page, const QString& kind, const QString& bin, const QString& out,
                 const Options& options) {
    page.destinationPath = out;
    QString errorText;
    QString auditError;
    const bool written = options.record ? page.exportAndRecord(options.reportDate, &errorText, &auditError)
                                        : page.exportReport(options.reportDate, &errorText);
    if (!auditError.isEmpty())
        message(QStringLiteral("%1: the %2 %3 is not in the audit trail: %4")
                    .arg(bin, kind, written ? out + QStringLiteral(" (written)") : out, auditError));
    if (!written) {
        message(QStringLiteral("%1: the %2 was not written: %3").arg(bin, kind, errorText));
        return false;
    }
    if (!auditError.isEmpty())
        return false;
    // A report that cannot be named where the caller looks for it counts as not done.
    if (!g_standardOutputOpen || std::printf("%s\n", qPrintable(out)) < 0 || std::fflush(stdout) != 0) {
        message(QStringLiteral("%1: the %2 %3 was written, but standard output cannot be written").arg(bin, kind, out));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    readSystemTimeZoneOnce();
    // Asking for the usage or the version writes nothing and needs no platform.
    for (int i = 1; i < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--help") || QLatin1String(argv[i]) == QLatin1String("-h"))
            return printOut(kUsage);
    }
    for (int i = 1; i < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--version"))
            return printOut("olvix-report " OLVIX_VERSION "\n");
    }
    // Started with standard output closed: the descriptor is held on /dev/null, so that no file opened
    // later takes its number and receives the names meant for standard output; the names then count as
    // not given.
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
        g_standardOutputOpen = false;
        const int placeholder = ::open("/dev/null", O_WRONLY);
        if (placeholder >= 0 && placeholder != STDOUT_FILENO) {
            ::dup2(placeholder, STDOUT_FILENO);
            ::close(placeholder);
        }
    }
    // A file-size limit makes a write fail with "File too large", which is then reported, instead of
    // ending the program in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
    // The chart is drawn as on screen, but no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's downloads, which no report may replace.
    const QString downloadsFolder = dataFolder();
    QApplication app(argc, argv);

    Options options;
    if (!parseOptions(app.arguments().mid(1), options)) {
        usage();
        return kExitFailed;
    }
    auto refs = std::make_unique<ReferenceTables>();
    // A report without the readings' temperatures, or with wrong ones, is no report.
    if (const QString tableErrors = LoadReferenceTables(programDir(), *refs); !tableErrors.isEmpty()) {
        message(tableErrors);
        return kExitFailed;
    }

    CDlgGraph graph;
    CDlgTable table(nullptr, options.reportDate);
    CDlgPdf pdfPage;
    CDlgExcel excelPage;
    if (options.trailHead) {
        pdfPage.recordTrailHead(*options.trailHead);
        excelPage.recordTrailHead(*options.trailHead);
    }

    std::vector<std::unique_ptr<LoadedLog>> logs;
    QStringList pdfNames;
    QStringList excelNames;
    bool allWritten = true;
    for (const QString& file : options.files) {
        auto loaded = std::make_unique<LoadedLog>();
        if (!loadDownload(file, *refs, options.reportDate.toSecsSinceEpoch(), *loaded)) {
            allWritten = false;
            loaded.reset();
        }
        const QString serial = loaded != nullptr ? loaded->state.serialNumberText : QString();
        pdfNames.append(defaultReportFileName(serial, QStringLiteral("pdf"), options.reportDate));
        excelNames.append(defaultReportFileName(serial, QStringLiteral("xls"), options.reportDate));
        logs.push_back(std::move(loaded));
    }
    pdfNames = namesInFolder(options.files, pdfNames, QStringLiteral("pdf"));
    excelNames = namesInFolder(options.files, excelNames, QStringLiteral("xls"));

    // Every destination of the run, in the order they are written: one file named twice would keep
    // only the last report, so none is written.
    QStringList destinations;
    const auto inFolder = [](const QString& dir, const QString& name) { return QDir(dir).filePath(name); };
    for (int i = 0; i < options.files.size(); ++i) {
        if (logs[static_cast<std::size_t>(i)] == nullptr)
            continue;
        destinations << options.pdf << (options.pdfDir.isEmpty() ? QString() : inFolder(options.pdfDir, pdfNames.at(i)))
                     << options.excel
                     << (options.excelDir.isEmpty() ? QString() : inFolder(options.excelDir, excelNames.at(i)));
    }
    if (const QString twice = destinationUsedTwice(destinations); !twice.isEmpty()) {
        message(twice);
        return kExitFailed;
    }

    for (int i = 0; i < options.files.size(); ++i) {
        const LoadedLog* loaded = logs[static_cast<std::size_t>(i)].get();
        if (loaded == nullptr)
            continue;
        const QString& bin = options.files.at(i);
        graph.ResetChartView(loaded->log.samples, loaded->log.parameters, loaded->summary, loaded->state.lowerLimit,
                             loaded->state.upperLimit);
        const ReportSource source{&loaded->log, &loaded->summary, &loaded->state, &graph,
                                  &table,       options.files,    downloadsFolder};
        pdfPage.setSource(source);
        excelPage.setSource(source);
        if (!options.pdf.isEmpty())
            allWritten &= writeReport(pdfPage, QStringLiteral("PDF report"), bin, options.pdf, options);
        if (!options.pdfDir.isEmpty()) {
            allWritten &= writeReport(pdfPage, QStringLiteral("PDF report"), bin,
                                      inFolder(options.pdfDir, pdfNames.at(i)), options);
        }
        if (!options.excel.isEmpty())
            allWritten &= writeReport(excelPage, QStringLiteral("workbook"), bin, options.excel, options);
        if (!options.excelDir.isEmpty()) {
            allWritten &= writeReport(excelPage, QStringLiteral("workbook"), bin,
                                      inFolder(options.excelDir, excelNames.at(i)), options);
        }
    }
    return allWritten ? 0 : kExitFailed;
}
