// FastTransHistoryInfo stand-in: never opened.
#include "fasttranshistoryinfo.h"

FastTransHistoryInfo* FastTransHistoryInfo::instance()
{
    static FastTransHistoryInfo store;
    return &store;
}

bool FastTransHistoryInfo::isOpen() const
{
    return false;
}
