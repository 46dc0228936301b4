// DaemonApplication: the events' delivery with what an event handler raises caught and logged.
#include "daemonapplication.h"

#include "utils/logtext.h"

#include <QDebug>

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
