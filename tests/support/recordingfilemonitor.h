// RecordingFileMonitor: the watcher of opened phone files as the central object calls it, each call recorded
// as "name(argument, ...)".
#pragma once

#include "phonelink/rofilemonitor.h"

#include <QStringList>

class RecordingFileMonitor : public RoFileMonitor
{
public:
    int addWatch(const QString& localPath, const QString& remotePath, const QString& etag) override
    {
        record(QStringLiteral("addWatch"), {localPath, remotePath, etag});
        return 0;
    }
    int updateWatch(quint64 handle, const QString& etag) override
    {
        record(QStringLiteral("updateWatch"), {QString::number(handle), etag});
        return 0;
    }
    void removeWatch(const QString& localPath) override { record(QStringLiteral("removeWatch"), {localPath}); }
    bool hasOccupiedFile() override { return occupied; }

    // What hasOccupiedFile answers.
    bool occupied = false;
    QStringList calls;

private:
    void record(const QString& name, const QStringList& arguments)
    {
        calls.append(name + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
};
