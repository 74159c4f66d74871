/*
 * Answers D-Bus calls over a private socket and keeps them for the test to look at. The
 * constructor listens and starts one thread, in which serve() takes a connection and hands its
 * calls to the static handlers through the vtable. A handler reads its arguments in signature
 * order, records the request and only then answers, so a caller that has its answer finds the call
 * in requests(). The thread reads jobResult and refuseWith without a lock, so they must be set
 * before the call they are meant for.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

// A stand-in for the user's service manager on its private socket (<runtime>/systemd/private), in a
// thread of the test: it answers StartTransientUnit, UnsetAndSetEnvironment and StartUnit as systemd
// does, and records what it was asked. A started transient unit's job ends with `jobResult` (sent as
// JobRemoved after the answer, as systemd does), unless `refuseWith` names a D-Bus error to answer
// with instead.
class FakeUserManager {
public:
    // Fields that a method does not fill stay empty. A call whose arguments cannot be read is not
    // recorded at all.
    struct Request {
        QString method;
        QStringList arguments;       // the strings and string arrays of the call, in order
        QVariantMap properties;      // StartTransientUnit: name -> QString, bool or QList<uint>
        QString executableAtRequest; // StartTransientUnit: /proc/<first PID>/exe when the request came
    };

    // Anything other than "done" lets the call itself succeed and only the job end differently.
    QString jobResult = QStringLiteral("done");
    // Empty means no refusal. Only StartTransientUnit looks at it.
    QString refuseWith;

    explicit FakeUserManager(const QString& runtime) {
        QDir().mkpath(runtime + QStringLiteral("/systemd"));
        const QByteArray path = QFile::encodeName(runtime + QStringLiteral("/systemd/private"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for a closing zero, which the zeroed address already supplies:
        // with the 108 bytes Linux has here, 107 is the longest. A longer path leaves the object
        // not valid.
        if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), path.size());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // bind creates the socket file and fails when the path exists, so each instance needs a
        // runtime folder of its own. A failed socket() ends here too, as bind refuses -1.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return;
        }
        // Started last, when the socket already listens and all members exist; serve() uses some
        // that are declared after m_thread.
        m_thread = std::thread([this] { serve(); });
    }

    // The order matters: the flag ends the connection loop, the shutdown wakes a waiting accept4,
    // and the socket is closed only after the join, so the thread cannot meet its number reused
    // for another file.
    ~FakeUserManager() {
        m_stop = true;
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool isValid() const { return m_listen >= 0; }

    // Returns a copy made under the lock, so the test can go through it while the thread appends
    // more.
    QList<Request> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // sd-bus hands over the array and each string in it, so both are freed here. On failure the
    // array stays null and the loop is skipped.
    static int readStrings(sd_bus_message* m, QStringList* out) {
        char** strings = nullptr;
        const int r = sd_bus_message_read_strv(m, &strings);
        for (char** s = strings; s != nullptr && *s != nullptr; ++s) {
            out->append(QString::fromUtf8(*s));
            free(*s);
        }
        free(strings);
        return r;
    }

    static int readProperties(sd_bus_message* m, QVariantMap* properties) {
        int r = sd_bus_message_enter_container(m, 'a', "(sv)");
        // Entering gives a positive number for a further pair, 0 at the end of the array and a
        // negative number on an error.
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "sv")) > 0) {
            const char* name = nullptr;
            char type = 0;
            const char* contents = nullptr;
            r = sd_bus_message_read(m, "s", &name);
            if (r >= 0)
                r = sd_bus_message_peek_type(m, &type, &contents);
            if (r < 0)
                return r;
            // For a variant, the peeked contents are the signature of the value inside, which
            // selects the branch.
            const QByteArray signature(contents);
            if (signature == "s") {
                const char* value = nullptr;
                r = sd_bus_message_read(m, "v", "s", &value);
                properties->insert(QString::fromUtf8(name), QString::fromUtf8(value));
            } else if (signature == "b") {
                // sd-bus stores a "b" as an int, so a bool here would be written past its end.
                int value = 0;
                r = sd_bus_message_read(m, "v", "b", &value);
                properties->insert(QString::fromUtf8(name), value != 0);
            } else if (signature == "au") {
                QList<uint> values;
                r = sd_bus_message_enter_container(m, 'v', "au");
                if (r >= 0)
                    r = sd_bus_message_enter_container(m, 'a', "u");
                uint32_t value = 0;
                // Reading returns 0 at the end of the array. The array and then the variant are
                // left in the reverse order of entering.
                while (r >= 0 && (r = sd_bus_message_read(m, "u", &value)) > 0)
                    values.append(value);
                if (r >= 0)
                    r = sd_bus_message_exit_container(m);
                if (r >= 0)
                    r = sd_bus_message_exit_container(m);
                properties->insert(QString::fromUtf8(name), QVariant::fromValue(values));
            } else {
                // Other types are skipped but still show up under their name: a value of type "t"
                // becomes "<type t>".
                r = sd_bus_message_skip(m, "v");
                properties->insert(QString::fromUtf8(name),
                                   QStringLiteral("<type %1>").arg(QString::fromLatin1(signature)));
            }
            // A container can be left only when all in it has been read, so every branch has to
            // use up the whole variant.
            if (r >= 0)
                r = sd_bus_message_exit_container(m);
        }
        return r >= 0 ? sd_bus_message_exit_container(m) : r;
    }

    void record(const Request& request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(request);
    }

    static int startTransientUnit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<FakeUserManager*>(userdata);
        Request request;
        request.method = QStringLiteral("StartTransientUnit");
        const char* unit = nullptr;
        const char* mode = nullptr;
        int r = sd_bus_message_read(m, "ss", &unit, &mode);
        if (r >= 0)
            r = readProperties(m, &request.properties);
        // The auxiliary units are skipped, not recorded.
        if (r >= 0)
            r = sd_bus_message_skip(m, "a(sa(sv))");
        // sd-bus turns a negative return value into an error answer to the caller.
        if (r < 0)
            return r;
        request.arguments = QStringList{QString::fromUtf8(unit), QString::fromUtf8(mode)};
        // Looked up before the answer goes out, since the process may run another program or be
        // gone afterwards. Without PIDs or a readable link the field stays empty.
        const QList<uint> pids = request.properties.value(QStringLiteral("PIDs")).value<QList<uint>>();
        if (!pids.isEmpty())
            request.executableAtRequest = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pids.first())).symLinkTarget();
        self->record(request);
        // The request is already recorded, so a refused call is seen too. It uses up no job number
        // and sends no JobRemoved.
        if (!self->refuseWith.isEmpty())
            return sd_bus_error_set(error, self->refuseWith.toUtf8().constData(), "refused by the stand-in manager");
        // Counts from 1, so the first job is ".../job/1". The signal repeats number and path, by
        // which the caller can match it to the answer.
        const uint32_t id = ++self->m_jobs;
        const QByteArray job = "/org/freedesktop/systemd1/job/" + QByteArray::number(id);
        r = sd_bus_reply_method_return(m, "o", job.constData());
        if (r >= 0)
            r = sd_bus_emit_signal(sd_bus_message_get_bus(m), "/org/freedesktop/systemd1",
                                   "org.freedesktop.systemd1.Manager", "JobRemoved", "uoss", id, job.constData(), unit,
                                   self->jobResult.toUtf8().constData());
        return r;
    }

    static int unsetAndSetEnvironment(sd_bus_message* m, void* userdata, sd_bus_error*) {
        Request request;
        request.method = QStringLiteral("UnsetAndSetEnvironment");
        QStringList unset;
        QStringList set;
        int r = readStrings(m, &unset);
        if (r >= 0)
            r = readStrings(m, &set);
        if (r < 0)
            return r;
        // Unsetting A and B and setting C=1 gives "unset:A B", "C=1". The first entry is there
        // even with nothing to unset, so the assignments start at index 1.
        request.arguments = QStringList{QStringLiteral("unset:") + unset.join(QLatin1Char(' '))} + set;
        static_cast<FakeUserManager*>(userdata)->record(request);
        return sd_bus_reply_method_return(m, "");
    }

    // Answers with a fixed job path and sends no JobRemoved; jobResult and refuseWith have no
    // effect here.
    static int startUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
        Request request;
        request.method = QStringLiteral("StartUnit");
        const char* unit = nullptr;
        const char* mode = nullptr;
        const int r = sd_bus_message_read(m, "ss", &unit, &mode);
        if (r < 0)
            return r;
        request.arguments = QStringList{QString::fromUtf8(unit), QString::fromUtf8(mode)};
        static_cast<FakeUserManager*>(userdata)->record(request);
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
    }

    // One connection at a time, until the test ends.
    void serve() {
        // The signatures must agree with what the handlers read and reply. sd-bus passes them the
        // `this` given at registration as userdata.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("StartTransientUnit", "ssa(sv)a(sa(sv))", "o", startTransientUnit, 0),
            SD_BUS_METHOD("UnsetAndSetEnvironment", "asas", "", unsetAndSetEnvironment, 0),
            SD_BUS_METHOD("StartUnit", "ss", "o", startUnit, 0),
            SD_BUS_SIGNAL("JobRemoved", "uoss", 0),
            SD_BUS_VTABLE_END,
        };
        while (!m_stop) {
            // Blocks until a client connects or the destructor shuts the socket down; a failure
            // ends the thread.
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            sd_bus* bus = nullptr;
            sd_id128_t id;
            sd_id128_randomize(&id);
            int r = sd_bus_new(&bus);
            // From here the bus owns the descriptor and closes it with itself. After a failed step
            // the remaining ones are skipped and only the cleanup runs.
            if (r >= 0)
                r = sd_bus_set_fd(bus, fd, fd);
            if (r >= 0)
                r = sd_bus_set_server(bus, 1, id);
            // Registered before the bus starts, so the first call already finds the object.
            // Without a slot the registration lasts as long as the bus.
            if (r >= 0)
                r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1",
                                             "org.freedesktop.systemd1.Manager", vtable, this);
            if (r >= 0)
                r = sd_bus_start(bus);
            while (r >= 0 && !m_stop) {
                r = sd_bus_process(bus, nullptr);
                // Waits only when nothing is left to process, and for 100 ms at most, so m_stop is
                // noticed even on a silent connection. A lost connection makes r negative and ends
                // the loop.
                if (r == 0)
                    r = sd_bus_wait(bus, 100 * 1000);
            }
            sd_bus_flush_close_unref(bus);
        }
    }

    // -1 means not listening. Only the constructor changes it, before the thread starts, so it
    // needs no lock.
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_jobs{0};
    std::thread m_thread;
    // Guards m_requests, which the thread appends to and the test reads.
    std::mutex m_mutex;
    QList<Request> m_requests;
};
