// DaemonProcess: runs pairdesk-daemon, or a program standing in for it, as a child on the test's session bus.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

class QDBusServiceWatcher;

class DaemonProcess
{
public:
    explicit DaemonProcess(const QString& program = programPath(), const QStringList& arguments = {});
    ~DaemonProcess();

    // Environment of the child; starts as the test's own.
    QProcessEnvironment& environment() { return m_environment; }
    // Points the child at a settings file.
    void setSettingsFile(const QString& path);

    bool start();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits until the child owns "com.vorlen.daemon" and the bus's notice of it reached this process, so that a
    // watcher of the name made afterwards does not take that notice for a new owner.
    bool waitForName(int timeoutMs = 5000);
    // Waits until nobody owns "com.vorlen.daemon".
    bool waitForNameReleased(int timeoutMs = 5000);
    void sendSignal(int signalNumber);
    bool waitForExit(int timeoutMs = 5000);
    int exitCode() const;
    bool crashed() const;
    qint64 pid() const;
    // Everything the child wrote on standard output and standard error so far.
    QString log() const;
    // Of paired-daemon: waits until it printed "ready", and gives the port of its HTTPS server that it printed
    // before; 0 when it ended or was not ready in time.
    int waitForPairedPort(int timeoutMs);
    // Of paired-daemon: stops it and gives the folder batches it still kept open, as it printed them; -1 when it did
    // not end in time or did not say.
    int stopAndCountOpenBatches(int timeoutMs);

    static QString programPath();
    // tests/tools/paired-daemon, the daemon's central object paired with a fake phone.
    static QString pairedDaemonPath();

private:
    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
    QProcessEnvironment m_environment;
    // The child writes to a file, not a pipe: a pipe that the test reads only while its event loop runs would fill
    // while the test waits elsewhere, and block the child in its writes.
    QTemporaryFile m_output;
    // From start(): the bus's notice that someone took the name.
    std::unique_ptr<QDBusServiceWatcher> m_registration;
    bool m_nameTaken = false;
};

// Whether the daemon's object answered a call in time: it answers calls in order, so every message that reached it
// before, from any caller, was handled.
bool daemonCaughtUp(int timeoutMs);

// Of paired-daemon's output: the names of the files that reached its phone, sorted.
QStringList pairedDaemonUploads(const QString& log);
// The names of the files in folder (not below it), sorted: what a resend of the folder sends.
QStringList fileNamesIn(const QString& folder);
