// RoFileMonitorTestAccess: makes the watcher of opened phone files report a copy still in use.
#pragma once

#include "phonelink/rofilemonitor.h"

class RoFileMonitorTestAccess
{
public:
    static void setOccupied(RoFileMonitor& monitor, bool occupied) { monitor.m_occupied = occupied; }
};
