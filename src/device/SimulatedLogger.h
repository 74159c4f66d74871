#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A simulated logger plugged into this machine as a virtual device: the program olvix-logger-sim
// beside this one, run as a child process. Starting it plugs the logger in, ending it unplugs it.
// The desktop program finds it through the same discovery, notifications and protocol as a real one.
// Like a real logger it keeps its memory while it is unplugged: what was written into it (settings,
// a clear) is there when it is plugged in again, for as long as this object lives.
//
// The simulator never outlives this program: it gets a parent-death signal, and it ends when its
// standard input (a pipe from here) closes. It then unplugs itself and removes its memory file, the
// memory's folder and the folders named with setOwnedFolders, as the normal close here would.
class SimulatedLogger : public QObject {
    Q_OBJECT

public:
    // `directory` is the virtual device directory both sides use; `seed` picks the generated trip.
    SimulatedLogger(const QString& directory, unsigned seed, QObject* parent = nullptr);
    ~SimulatedLogger() override;

    // Plugs the logger in; true once the simulator reports it plugged (within a few seconds).
    bool plug();
    // Unplugs it and waits for the simulator to end.
    void unplug();
    // Plugs it in when it is out, unplugs it when it is in.
    void toggle();
    bool isPlugged() const;

    // More options for the simulator (an image to serve, a stall, a latency), used from the next plug.
    void setExtraArguments(const QStringList& arguments) { m_extraArguments = arguments; }
    // Folders of this run (the private virtual device directory) that the simulator removes, when they
    // are empty, if this program ends without unplugging it.
    void setOwnedFolders(const QStringList& folders) { m_ownedFolders = folders; }

    static QString programPath();

    // The logger's memory as it was when it was last unplugged (a .bin file); empty before the first
    // plug.
    QString memoryPath() const;

private:
    QString m_directory;
    std::unique_ptr<QTemporaryDir> m_memoryDir;
    unsigned m_seed;
    QStringList m_extraArguments;
    QStringList m_ownedFolders;
    QProcess m_process;
};
