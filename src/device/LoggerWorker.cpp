/*
 * Carries one logger operation at a time from the owner's thread to a private thread and brings
 * its result back. The owner marks itself busy, fills the shared result and posts a queued call;
 * the worker then opens the logger, exchanges reports, closes it and emits the end signal. No lock
 * guards the shared result: the worker has it from the posted call until that signal is delivered,
 * and the busy flag keeps a second operation from overwriting it meanwhile.
 */
#include "device/LoggerWorker.h"

#include "device/LoggerProtocol.h"
#include "platform/DeviceError.h"

#include <QEventLoop>

LoggerWorker::LoggerWorker(LoggerConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection), m_threadContext(new QObject) {
    m_thread.setObjectName(QStringLiteral("LoggerWorker"));
    // The context object has no parent because Qt refuses to move an object that has one; it is
    // therefore deleted through the thread's finished signal.
    m_threadContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_threadContext, &QObject::deleteLater);
    // Emitted on the worker's thread, so this runs on the owner's thread, before anyone waiting hears of it.
    connect(this, &LoggerWorker::finished, this, [this] { m_busy = false; });
    m_thread.start();
}

LoggerWorker::~LoggerWorker() {
    // quit() only ends the event loop once control returns to it, so a running operation completes
    // before wait() returns.
    m_thread.quit();
    m_thread.wait();
}

bool LoggerWorker::start(Operation operation, const LoggerImage& image) {
    if (m_busy)
        return false;
    m_busy = true;
    m_result = Result();
    m_result.operation = operation;
    m_result.image = image;
    QMetaObject::invokeMethod(
        m_threadContext, [this, operation] { execute(operation); }, Qt::QueuedConnection);
    return true;
}

LoggerWorker::Result LoggerWorker::run(Operation operation, const LoggerImage& image) {
    // The nested event loop below still handles timers and posted events, and one of them may call
    // run() again; it is refused here without touching m_result.
    if (m_busy) {
        Result refused;
        refused.operation = operation;
        refused.openResult = DeviceError::kInvalidParameter;
        refused.image = image;
        return refused;
    }
    QEventLoop loop;
    // Connected before start(), since a quick failure to open could otherwise emit finished()
    // before the loop listens.
    connect(this, &LoggerWorker::finished, &loop, &QEventLoop::quit);
    start(operation, image);
    // Paints, timers and posted events go on; mouse and keys wait until the operation has ended.
    while (m_busy)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_result;
}

void LoggerWorker::execute(Operation operation) {
    Result& r = m_result;
    r.openResult = m_connection.openLogger();
    r.loggerFound = !m_connection.devicePath.isEmpty();
    if (r.openResult == DeviceError::kSuccess) {
        HidTransport* device = m_connection.deviceHandle.get();
        switch (operation) {
        case Download:
            r.result = readAllBlocks(device, r.image, [this](int count) { emit blocksRead(count); });
            break;
        case WriteSettings:
            r.result = writeSettingsAreaChecked(device, r.image);
            break;
        case Clear:
            r.result = clearLogger(device, r.image);
            break;
        }
        // Closed before finished() is emitted, because the owner may use the connection again from
        // then on.
        m_connection.closeLogger();
    }
    // Emitted after a failed open as well; without it m_busy would stay set and run() would never
    // return.
    emit finished();
}

QString LoggerWorker::openErrorText(std::uint32_t openResult) {
    if (openResult == DeviceError::kAccessDenied) {
        // The rule's name with non-breaking hyphens, so that the box never wraps it.
        return QStringLiteral(u"The device could not be opened because permission was denied: install the udev rule "
                              u"70\u2011olvix\u2011logger.rules into /etc/udev/rules.d/ and plug the device in again.");
    }
    return QStringLiteral("The device could not be opened. Please plug the device in again.");
}

QString LoggerWorker::readErrorText(std::uint32_t result) {
    if (result == DeviceError::kDataMismatch)
        return QStringLiteral("The data read from the device changed from one reading to the next, so none of it "
                              "was taken (the device may still be recording). Please stop the device and plug it "
                              "in again.");
    return QStringLiteral("The data could not be read from the device. Please plug the device in again.");
}
