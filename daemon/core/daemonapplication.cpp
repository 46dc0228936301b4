// DaemonApplication: the events' delivery with what an event handler raises caught and logged.
#include "daemonapplication.h"

#include "utils/logtext.h"

#include <QDebug>

#include <fontconfig/fontconfig.h>

DaemonApplication::~DaemonApplication()
{
    // The toolkit's font database frees fontconfig's current configuration as the application ends, and fontconfig
    // loads its whole configuration first when no window drew text: a second or more on a busy machine, only to free
    // it. An empty configuration in its place is freed at once; a loaded one is freed here instead.
    if (FcConfig* empty = FcConfigCreate()) {
        FcConfigSetCurrent(empty); // takes a reference of its own
        FcConfigDestroy(empty);
    }
}

bool DaemonApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Out of memory, the log may fail too.
        try {
            qCWarning(daemonLog).noquote() << "an event handler failed:" << exceptionText(error);
        } catch (...) {
        }
        return false;
    }
}
