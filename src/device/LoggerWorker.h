#pragma once

#include "device/LoggerConnection.h"
#include "logdata/LoggerImage.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>

// Runs the report exchanges with the logger (a download, a settings write, a clear) on a thread of its
// own, so the window goes on painting while a slow logger answers. One operation at a time: it opens
// the logger through the connection, exchanges the reports and closes it. While it runs the connection
// (devicePath, deviceHandle) belongs to the worker's thread alone; the owner touches it again only
// after finished() has arrived.
//
//     LoggerWorker worker(connection);
//     connect(&worker, &LoggerWorker::blocksRead, bar, &QProgressBar::setValue);
//     const LoggerWorker::Result read = worker.run(LoggerWorker::Download, image);
//     if (read.openResult == 0 && read.result == 0) image = read.image;
//
// run() returns when the operation has ended; until then the calling thread keeps handling its events
// (paints, timers, posted events) while user input (mouse, keys) waits in the queue and is handled
// after run() has returned. start() returns at once and finished() follows.
class LoggerWorker : public QObject {
    Q_OBJECT

public:
    enum Operation {
        Download,      // readAllBlocks into the image given
        WriteSettings, // writeSettingsAreaChecked from the image given
        Clear,         // clearLogger on the image given
    };

    struct Result {
        Operation operation = Download;
        // 0 when the logger was opened, else the error of LoggerConnection::openLogger; nothing else
        // was done then.
        std::uint32_t openResult = 0;
        // Whether a logger was known to open: false when discovery found none.
        bool loggerFound = false;
        // The result of the exchange (0 when it went through); 0 when the logger could not be opened.
        std::uint32_t result = 0;
        // The image given, after the operation: a download's blocks read into it (all of them only
        // when result is 0), what the logger holds after a clear (or the content it prepared when it
        // stopped before reading the logger again), after a settings write the settings area the
        // logger holds when it did not keep what was written (kNotStored).
        LoggerImage image;
    };

    explicit LoggerWorker(LoggerConnection& connection, QObject* parent = nullptr);
    // Waits for an operation that still runs, then ends the thread.
    ~LoggerWorker() override;

    // Runs the operation on the worker's thread and returns its result; see above. An operation that
    // is asked for while another one runs is not started: its result is openResult kInvalidParameter.
    Result run(Operation operation, const LoggerImage& image);

    // Starts the operation and returns at once; finished() follows, then result() holds the outcome.
    // False, starting nothing, while another operation runs.
    bool start(Operation operation, const LoggerImage& image);
    bool isBusy() const { return m_busy; }
    // The outcome of the last operation that finished.
    const Result& result() const { return m_result; }

    // What the user is told when the logger could not be opened (openResult of a Result) or could not
    // be read (the result of a download): one sentence; a refused permission names the udev rule the
    // package installs, memory that changed while it was read says so.
    static QString openErrorText(std::uint32_t openResult);
    static QString readErrorText(std::uint32_t result = 0);

signals:
    // During a download, after each block read, with the number of reads so far (of kDownloadReads).
    void blocksRead(int count);
    // The operation has ended; emitted on the worker's thread, delivered to the owner's thread as an event.
    void finished();

private:
    void execute(Operation operation); // on the worker's thread

    LoggerConnection& m_connection;
    QThread m_thread;
    QObject* m_threadContext; // lives in m_thread; the operations run as its queued calls
    bool m_busy = false;      // owner's thread only
    Result m_result;
};
