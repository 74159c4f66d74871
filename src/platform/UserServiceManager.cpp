/*
 * Asks the user's systemd manager over D-Bus to start units and change its environment. Each
 * request first calls connect(), which keeps one connection in m_bus, then builds a message, sends
 * it and turns a failure into m_error through fail() or failCall(). startTransientUnit() also
 * waits for the job to end, by collecting JobRemoved signals in a map; the other two requests
 * return once the manager has answered. sd-bus results are negative errno values, and a chain of
 * steps carries the first failure along in r.
 */
#include "platform/UserServiceManager.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kObject = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
// In milliseconds; sd-bus takes microseconds, hence the factor 1000 at the call.
constexpr int kCallTimeoutMs = 10000;

// Ended jobs by object path, with their results, as the JobRemoved signals tell them.
using EndedJobs = std::map<std::string, std::string>;

// Records the end of any job, because a signal may belong to a job whose path the caller has yet
// to read from the reply. The strings belong to the message, so the map keeps copies. Returning 0
// lets other handlers see the signal as well.
int onJobRemoved(sd_bus_message* message, void* userdata, sd_bus_error*) {
    uint32_t id = 0;
    const char* job = nullptr;
    const char* unit = nullptr;
    const char* result = nullptr;
    if (sd_bus_message_read(message, "uoss", &id, &job, &unit, &result) >= 0)
        (*static_cast<EndedJobs*>(userdata))[job] = result;
    return 0;
}

// The private socket is in the user's own runtime folder; still, only the user's own manager (or
// root's) is taken at its word.
bool peerIsTrusted(sd_bus* bus) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = sd_bus_get_fd(bus);
    // If the descriptor or the credentials cannot be had, the answer is false and connect() goes
    // on to the session bus.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           (peer.uid == 0 || peer.uid == ::getuid());
}

// Appends one "(sv)" entry: the name, then the value as a variant whose D-Bus type follows the Qt
// type. Returns a negative errno value on failure, which may leave the message half built, so the
// caller must then drop it.
int appendProperty(sd_bus_message* message, const UserServiceManager::Property& property) {
    const QByteArray name = property.name.toUtf8();
    int r = sd_bus_message_open_container(message, 'r', "sv");
    if (r >= 0)
        r = sd_bus_message_append(message, "s", name.constData());
    if (r < 0)
        return r;
    const QMetaType type = property.value.metaType();
    // The types are compared exactly, without conversion: an int, for example, ends in -EINVAL
    // below.
    if (type == QMetaType::fromType<QString>()) {
        r = sd_bus_message_append(message, "v", "s", property.value.toString().toUtf8().constData());
    } else if (type == QMetaType::fromType<bool>()) {
        // sd-bus reads a "b" argument as an int, so the bool is passed as 1 or 0.
        r = sd_bus_message_append(message, "v", "b", property.value.toBool() ? 1 : 0);
    } else if (type == QMetaType::fromType<QList<uint>>()) {
        // An array inside a variant is built by hand: variant, array, elements, then both closed
        // in reverse order. An empty list still gives a valid empty array.
        r = sd_bus_message_open_container(message, 'v', "au");
        if (r >= 0)
            r = sd_bus_message_open_container(message, 'a', "u");
        for (const uint value : property.value.value<QList<uint>>())
            if (r >= 0)
                r = sd_bus_message_append(message, "u", static_cast<uint32_t>(value));
        if (r >= 0)
            r = sd_bus_message_close_container(message);
        if (r >= 0)
            r = sd_bus_message_close_container(message);
    } else {
        return -EINVAL;
    }
    return r >= 0 ? sd_bus_message_close_container(message) : r;
}

// NULL-terminated list of the strings, alive as long as `storage`.
std::vector<char*> stringList(const QStringList& strings, std::vector<QByteArray>& storage) {
    // The strings are all stored before the first pointer is taken, so `storage` no longer changes
    // under the list. Two strings give three entries, the last null; an empty list gives just the
    // null, which sd-bus writes as an empty array.
    storage.clear();
    for (const QString& s : strings)
        storage.push_back(s.toUtf8());
    std::vector<char*> list;
    for (QByteArray& s : storage)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// These deleters release messages and slots on each early return of the requests below.
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
    // Dropping the slot also ends the signal watch that it stands for.
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The error of a call, freed when it goes.
struct CallError {
    CallError() = default;
    // Not copyable, because the destructor frees strings that a copy would share.
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { sd_bus_error_free(&error); }

    sd_bus_error error = SD_BUS_ERROR_NULL;
    QString name() const { return QString::fromUtf8(error.name); }
    QString text() const { return error.message != nullptr ? QString::fromUtf8(error.message) : QString(); }
};

} // namespace

UserServiceManager::UserServiceManager() = default;

UserServiceManager::~UserServiceManager() {
    // Sends what is still queued before closing; a null m_bus is accepted.
    sd_bus_flush_close_unref(m_bus);
}

// Escapes a path for use in a D-Bus address, where characters such as "," and ";" separate parts.
// A space becomes "%20", so "/run/a b" gives "/run/a%20b".
QByteArray UserServiceManager::addressEscaped(const QByteArray& path) {
    QByteArray escaped;
    for (const char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
            c == '.' || c == '-')
            escaped += c;
        else
            escaped += '%' + QByteArray::number(static_cast<uchar>(c), 16).rightJustified(2, '0');
    }
    return escaped;
}

// Expects a positive errno value, or 0 when `what` already says everything. It returns false for
// the caller to pass on, and `connected` tells a failed request from a connection that was never
// made.
bool UserServiceManager::fail(int code, const QString& what, const QString& name) {
    m_error.connected = m_bus != nullptr;
    m_error.name = name;
    m_error.message =
        code != 0 ? QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code))) : what;
    return false;
}

// Prefers the text that came with the D-Bus error; without one it falls back to the errno value in
// `result`, which is negative and so has its sign turned.
bool UserServiceManager::failCall(int result, const QString& name, const QString& text, const QString& what) {
    return text.isEmpty() ? fail(-result, what, name) : fail(0, QStringLiteral("%1: %2").arg(what, text), name);
}

bool UserServiceManager::connect() {
    if (m_bus != nullptr)
        return true;
    m_error = Error();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An unset or relative folder skips the private socket and leads straight to the session bus.
    if (runtime.startsWith('/')) {
        sd_bus* bus = nullptr;
        const QByteArray address = "unix:path=" + addressEscaped(runtime + "/systemd/private");
        int r = sd_bus_new(&bus);
        if (r >= 0)
            r = sd_bus_set_address(bus, address.constData());
        // The private socket leads directly to the manager and not to a bus, so the connection is
        // started without being declared a bus client, which would expect a Hello exchange.
        if (r >= 0)
            r = sd_bus_start(bus);
        if (r >= 0 && peerIsTrusted(bus)) {
            m_bus = bus;
            return true;
        }
        // Reached when a step failed or the peer was refused; the half-open connection is released
        // before the second way is tried.
        sd_bus_flush_close_unref(bus);
    }
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail(-r, QStringLiteral("neither the user's service manager nor a session bus can be reached"));
    m_bus = bus;
    return true;
}

// Returns true only when the job has ended with "done". Giving up after the timeout does not
// cancel the job, so the unit may still start later.
bool UserServiceManager::startTransientUnit(const QString& unit, const QString& mode, const QList<Property>& properties,
                                            int timeoutMs) {
    if (!connect())
        return false;
    // Watch before asking, so that the end of the job cannot pass unseen.
    EndedJobs ended;
    sd_bus_slot* rawSlot = nullptr;
    // No sender: a direct connection to the manager carries none.
    int r = sd_bus_match_signal(m_bus, &rawSlot, nullptr, kObject, kManager, "JobRemoved", onJobRemoved, &ended);
    // Declared after `ended` and therefore destroyed before it, so the handler can never be called
    // with a map that is gone.
    const Slot slot(rawSlot);
    if (r < 0)
        return fail(-r, QStringLiteral("cannot watch the service manager's jobs"));

    sd_bus_message* raw = nullptr;
    r = sd_bus_message_new_method_call(m_bus, &raw, kDestination, kObject, kManager, "StartTransientUnit");
    const Message message(raw);
    if (r >= 0)
        r = sd_bus_message_append(message.get(), "ss", unit.toUtf8().constData(), mode.toUtf8().constData());
    if (r >= 0)
        r = sd_bus_message_open_container(message.get(), 'a', "(sv)");
    for (const Property& property : properties)
        if (r >= 0)
            r = appendProperty(message.get(), property);
    if (r >= 0)
        r = sd_bus_message_close_container(message.get());
    // The method also takes a list of auxiliary units; it must be present even when empty.
    if (r >= 0)
        r = sd_bus_message_append(message.get(), "a(sa(sv))", 0);
    if (r < 0)
        return fail(-r, QStringLiteral("cannot build the request for %1").arg(unit));

    CallError error;
    sd_bus_message* rawReply = nullptr;
    r = sd_bus_call(m_bus, message.get(), static_cast<uint64_t>(timeoutMs) * 1000, &error.error, &rawReply);
    const Message reply(rawReply);
    if (r < 0)
        return failCall(r, error.name(), error.text(), QStringLiteral("%1 was refused").arg(unit));
    const char* job = nullptr;
    r = sd_bus_message_read(reply.get(), "o", &job);
    if (r < 0)
        return fail(-r, QStringLiteral("the answer to the start of %1 cannot be read").arg(unit));
    const std::string jobPath = job;

    // The clock starts after the reply, so the call and the wait for the job each have up to
    // timeoutMs.
    QElapsedTimer timer;
    timer.start();
    // A signal that arrived during the call is still queued and is found by the first
    // sd_bus_process(). A result above 0 means that something was handled, so the map is looked at
    // again before waiting; at 0 the loop sleeps until there is traffic or the time left is over.
    while (ended.find(jobPath) == ended.end()) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return fail(0, QStringLiteral("the start of %1 did not end within %2 ms").arg(unit).arg(timeoutMs));
        r = sd_bus_process(m_bus, nullptr);
        if (r > 0)
            continue;
        if (r >= 0)
            r = sd_bus_wait(m_bus, static_cast<uint64_t>(left) * 1000);
        if (r < 0)
            return fail(-r, QStringLiteral("the connection to the service manager broke while %1 started").arg(unit));
    }
    const QString result = QString::fromStdString(ended[jobPath]);
    // Other results, such as "failed", mean that the manager accepted the request but the unit did
    // not come up.
    if (result != QLatin1String("done"))
        return fail(0, QStringLiteral("the start of %1 ended with \"%2\"").arg(unit, result));
    return true;
}

bool UserServiceManager::setEnvironment(const QStringList& unset, const QStringList& assignments) {
    if (!connect())
        return false;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(m_bus, &raw, kDestination, kObject, kManager, "UnsetAndSetEnvironment");
    const Message message(raw);
    // The pointer lists refer to these byte arrays, which must outlive the two appends.
    std::vector<QByteArray> unsetStorage;
    std::vector<QByteArray> setStorage;
    std::vector<char*> unsetList = stringList(unset, unsetStorage);
    std::vector<char*> setList = stringList(assignments, setStorage);
    // The order is fixed by the method: first the names to unset, then the assignments.
    if (r >= 0)
        r = sd_bus_message_append_strv(message.get(), unsetList.data());
    if (r >= 0)
        r = sd_bus_message_append_strv(message.get(), setList.data());
    if (r < 0)
        return fail(-r, QStringLiteral("cannot build the request for the environment"));
    CallError error;
    r = sd_bus_call(m_bus, message.get(), static_cast<uint64_t>(kCallTimeoutMs) * 1000, &error.error, nullptr);
    if (r < 0)
        return failCall(r, error.name(), error.text(), QStringLiteral("the environment was refused"));
    return true;
}

// True means that the manager has queued the start, not that the unit runs: unlike
// startTransientUnit(), this does not wait for the job.
bool UserServiceManager::startUnit(const QString& unit, const QString& mode) {
    if (!connect())
        return false;
    CallError error;
    sd_bus_message* rawReply = nullptr;
    int r = sd_bus_call_method(m_bus, kDestination, kObject, kManager, "StartUnit", &error.error, &rawReply, "ss",
                               unit.toUtf8().constData(), mode.toUtf8().constData());
    const Message reply(rawReply);
    if (r < 0)
        return failCall(r, error.name(), error.text(), QStringLiteral("%1 cannot be started").arg(unit));
    return true;
}
