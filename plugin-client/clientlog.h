// clientLog: the logging category of the plug-ins' failures.
#pragma once

#include <QLoggingCategory>

// Failures of the plug-in client library and the plug-ins, logged at warning level: qCWarning(clientLog).
Q_DECLARE_LOGGING_CATEGORY(clientLog)
