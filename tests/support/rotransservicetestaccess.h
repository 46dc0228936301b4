// RoTransServiceTestAccess: reads a transport service's queue and state, and gives it runners and routes of a test.
#pragma once

#include "phonelink/phoneserver.h"
#include "phonelink/rolistenthread.h"
#include "phonelink/rotransservice.h"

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
    static QList<FileTask> queue(RoTransService& s) { return s.m_queue.queuedTasks(); }
    static bool holdsId(RoTransService& s, quint64 taskId) { return s.m_queue.holdsId(taskId); }
    static int heldIdCount(RoTransService& s) { return s.m_queue.heldIdCount(); }
    static bool isRunning(RoTransService& s) { return s.m_queue.isServing(); }
    static bool workersFinished(RoTransService& s) { return s.m_queue.workersFinished(); }
    static bool listening(RoTransService& s) { return s.m_listenThread->isRunning(); }
    static const ServedFiles& servedFiles(const RoTransService& s) { return s.m_servedFiles; }
    static void addGetRoute(RoTransService& s, const char* path, httplib::Server::Handler handler)
    {
        s.m_server->get(path, std::move(handler));
    }
};
