// RecordingFileMonitor: the watcher of opened phone files as the central object calls it, each call recorded
// as "name(argument, ...)"; with forward set, the calls also reach the real watcher.
#pragma once

#include "phonelink/rofilemonitor.h"

#include <QStringList>

class RecordingFileMonitor : public RoFileMonitor
{
public:
    int addWatch(const QString& localPath, const QString& remotePath, const QString& etag) override
    {
        record(QStringLiteral("addWatch"), {localPath, remotePath, etag});
        return forward ? RoFileMonitor::addWatch(localPath, remotePath, etag) : 0;
    }
    int updateWatch(quint64 handle, const QString& etag) override
    {
        record(QStringLiteral("updateWatch"), {QString::number(handle), etag});
        return forward ? RoFileMonitor::updateWatch(handle, etag) : 0;
    }
    void removeWatch(const QString& localPath) override
    {
        record(QStringLiteral("removeWatch"), {localPath});
        if (forward) {
            RoFileMonitor::removeWatch(localPath);
        }
    }
    bool hasOccupiedFile() override { return forward ? RoFileMonitor::hasOccupiedFile() : occupied; }
    bool watchesCopies() override { return forward ? RoFileMonitor::watchesCopies() : occupied; }

    // Whether the calls reach the real watcher.
    bool forward = false;
    // What hasOccupiedFile answers without forward.
    bool occupied = false;
    QStringList calls;

private:
    void record(const QString& name, const QStringList& arguments)
    {
        calls.append(name + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
};
