// RoTransServiceTestAccess: reads a transport service's queue and state, and gives it runners and routes of a test.
#pragma once

#include "phonelink/phoneserver.h"
#include "phonelink/rolistenthread.h"
#include "phonelink/rotransservice.h"
#include "phonelink/roworkerthread.h"

class RoTransServiceTestAccess
{
public:
    // Must be set before startService.
    static void setTaskRunner(RoTransService& s, std::function<int(const FileTask&)> runner)
    {
        s.m_taskRunner = std::move(runner);
    }
    static void setHandoutObserver(RoTransService& s, RoTransService::HandoutObserver observer)
    {
        s.m_handoutObserver = std::move(observer);
    }
    static QList<FileTask> queue(RoTransService& s)
    {
        QMutexLocker lock(&s.m_taskMutex);
        return s.m_taskQueue;
    }
    static bool holdsId(RoTransService& s, quint64 taskId)
    {
        QMutexLocker lock(&s.m_taskMutex);
        return s.m_taskIds.contains(taskId);
    }
    static int heldIdCount(RoTransService& s)
    {
        QMutexLocker lock(&s.m_taskMutex);
        return s.m_taskIds.size();
    }
    static bool isRunning(RoTransService& s)
    {
        QMutexLocker lock(&s.m_taskMutex);
        return s.m_running;
    }
    static bool workersFinished(RoTransService& s)
    {
        for (RoWorkerThread* worker : s.m_workers) {
            if (!worker->isFinished()) {
                return false;
            }
        }
        return true;
    }
    static bool listening(RoTransService& s) { return s.m_listenThread->isRunning(); }
    static const ServedFiles& servedFiles(const RoTransService& s) { return s.m_servedFiles; }
    static void addGetRoute(RoTransService& s, const char* path, httplib::Server::Handler handler)
    {
        s.m_server->get(path, std::move(handler));
    }
};
