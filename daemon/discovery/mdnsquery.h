// One-shot DNS-SD query: the devices that answered within the time-out.
#pragma once

#include "mdnsdevice.h"
#include "mdnsengine.h"

class TransportStop;

constexpr int kMdnsQueryMaxSockets = 32;
constexpr int kMdnsQueryMaxSenders = 128;
constexpr int kMdnsQueryMaxTxtPairs = 128;

// Sends one PTR question for serviceName on every interface address and collects every reply for timeoutMs, one
// budget for the whole collection (0: no limit; below 0: nothing is awaited), cut short by the stop when one is
// given. Returns the head of a list, never null; the caller frees every record, the head included (MdnsDeviceList
// does).
MdnsDevice* mdnsQuery(const char* serviceName, int timeoutMs, const TransportStop* stop = nullptr);
// The query of mdnsQuery for any record type into the list of head: 0, or -1 when no socket could be opened.
int runQuery(const char* name, uint16_t recordType, int timeoutMs, MdnsDevice* head,
             const TransportStop* stop = nullptr);
// The record callback of a query; context is the list head. One record per sender, at most
// kMdnsQueryMaxSenders of them. Returns 0.
int onQueryRecord(const MdnsRecordInfo& record, void* context);
