// Bench cases that run three times, each in a process of their own: the child's run and the median of the runs.
#pragma once

#include <QString>

#include <vector>

class QCoreApplication;

// Points PAIRDESK_BUILD_DIR at the build folder above the bench's own, and PAIRDESK_PICTURE_DECODER at the picture
// decoder helper built there, unless they are set already.
void defaultBuildDir(const QCoreApplication& app);
// Runs "program --once name" and waits up to timeoutMs: the last line of its output, "" when it failed or took
// longer (the end of its error output printed).
QString childRunLine(const QString& program, const QString& name, int timeoutMs);
// The median of three runs' values.
qint64 medianOfThree(std::vector<qint64> values);
