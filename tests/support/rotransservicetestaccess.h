// RoTransServiceTestAccess: gives a transport service routes of a test, and reads its served files.
#pragma once

#include "phonelink/phoneserver.h"
#include "phonelink/rotransservice.h"

class RoTransServiceTestAccess
{
public:
    static const ServedFiles& servedFiles(const RoTransService& s) { return s.m_servedFiles; }
    static void addGetRoute(RoTransService& s, const char* path, httplib::Server::Handler handler)
    {
        s.m_server->get(path, std::move(handler));
    }
};
