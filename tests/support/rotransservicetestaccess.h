// RoTransServiceTestAccess: gives a transport service runners, observers and routes of a test, and reads its served
// files.
#pragma once

#include "phonelink/phoneserver.h"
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
    static const ServedFiles& servedFiles(const RoTransService& s) { return s.m_servedFiles; }
    static void addGetRoute(RoTransService& s, const char* path, httplib::Server::Handler handler)
    {
        s.m_server->get(path, std::move(handler));
    }
};
