// A stand-in for the desktop program in the service's tests, copied as "Olvix" into the folder of a
// copy of OlvixService. It writes how it was started into $OLVIX_STANDIN_RECORDS/<pid>.txt (lines
// "key=value"), then runs until SIGTERM, which it notes in <pid>.terminated before it ends.
//
// Besides its arguments and environment it records what a program started by the service must be
// able to do: reach a socket in /tmp ($OLVIX_STANDIN_SOCKET, as the X server's is) and write into
// the data root ($NIMBREL_ROOT), and whether it started with signals blocked.

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string("set:") + value : std::string("unset");
}

bool writeFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (std::fclose(file) != 0 || !written)
        return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool reachSocket(const char* path) {
    if (path == nullptr)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(address.sun_path))
        return false;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    sigset_t inherited;
    sigprocmask(SIG_BLOCK, nullptr, &inherited);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);

    const char* records = std::getenv("OLVIX_STANDIN_RECORDS");
    if (records == nullptr)
        return 2;
    const std::string pid = std::to_string(::getpid());

    std::string record;
    record += "argc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        record += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    record += "exe=" + std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                             "NOTIFY_SOCKET", "NIMBREL_ROOT"})
        record += std::string(name) + "=" + env(name) + "\n";
    record += std::string("tmp-socket=") + (reachSocket(std::getenv("OLVIX_STANDIN_SOCKET")) ? "ok" : "failed") + "\n";
    const char* root = std::getenv("NIMBREL_ROOT");
    const bool wroteRoot = root != nullptr && writeFile(std::string(root) + "/standin-" + pid + ".txt", "written\n");
    record += std::string("data-root=") + (wroteRoot ? "ok" : "failed") + "\n";
    record += std::string("signals-blocked=") + (sigisemptyset(&inherited) ? "no" : "yes") + "\n";
    if (!writeFile(std::string(records) + "/" + pid + ".txt", record))
        return 2;

    int signal = 0;
    sigwait(&term, &signal);
    writeFile(std::string(records) + "/" + pid + ".terminated", "SIGTERM\n");
    return 0;
}
