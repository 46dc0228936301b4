// A picture far too large to decode, for the tests of what refuses it.
#pragma once

#include <QString>

// An 8-bit RGB PNG of edge x edge pixels, compressed one row at a time so that it never sits whole in memory.
bool writeHugePng(const QString& path, quint32 edge);
