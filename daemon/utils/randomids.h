// Random texts, task ids and the service port draw.
#pragma once

#include <QString>

#include <functional>

// out becomes n characters drawn from A-Z, a-z and 0-9; returns 0.
int randomString(QString& out, quint8 n);

// Milliseconds since the epoch, strictly greater than every value returned before in this process.
quint64 uniqueTimestampMs();
// Every later uniqueTimestampMs() is above id: ids stored by an earlier run, which may run ahead of the clock.
void continueTaskIdsAfter(quint64 id);

// A port for the HTTPS listener in 1024..65535, never the n2n edge port 20000.
// draw(low, high) gives a candidate in [low, high); the system generator by default.
using PortDraw = std::function<int(int low, int high)>;
int drawServicePort(const PortDraw& draw = PortDraw());
