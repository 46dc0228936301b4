// clientLog: the logging category of the plug-ins' failures.
#include "clientlog.h"

Q_LOGGING_CATEGORY(clientLog, "pairdesk.client")
