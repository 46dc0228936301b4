// ServedRoutes: the phone routes of PhoneRoutes served by a child process of the test, as the daemon serves them in a
// process of its own, with its memory, its CPU time and its log seen from outside.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

class ServedRoutes
{
public:
    // Starts this program again with --serve and arguments (--pairing: no phone matched, pairing allowed with the
    // check code of newPhoneGrant; --ini TEXT: settings lines added) and waits until it serves.
    explicit ServedRoutes(const QStringList& arguments = {});
    ~ServedRoutes();
    ServedRoutes(const ServedRoutes&) = delete;
    ServedRoutes& operator=(const ServedRoutes&) = delete;

    bool isServing() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // VmRSS of the child in kB; -1 when it cannot be read.
    qint64 residentKb() const;
    // The CPU time the child used so far.
    qint64 cpuMs() const;
    // What the child wrote so far.
    QString log() const;
    // Pairing requests the child granted so far.
    int granted() const { return log().count(QStringLiteral("granted\n")); }

    // In main: when the arguments ask it, serves until killed and returns the exit code; -1 otherwise.
    static int serveWhenAsked(int argc, char** argv);

private:
    QTemporaryFile m_log;
    QProcess m_process;
    quint16 m_port = 0;
};
