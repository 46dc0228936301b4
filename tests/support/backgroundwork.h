// backgroundWorkDone: waits until the steps that the windows handed to their background queues have landed, and
// callsAfterBackgroundWork: the fake daemon's calls after that.
#pragma once

#include "backgroundqueue.h"
#include "fakedaemon.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

// Every queue of the application object and of the windows; false when one is still busy after timeoutMs.
inline bool backgroundWorkDone(int timeoutMs = 5000)
{
    return QTest::qWaitFor(
        [] {
            QList<BackgroundQueue*> queues = qApp->findChildren<BackgroundQueue*>();
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                queues += window->findChildren<BackgroundQueue*>();
            }
            for (const BackgroundQueue* queue : queues) {
                if (queue->isBusy()) {
                    return false;
                }
            }
            return true;
        },
        timeoutMs);
}

// The calls that reached the fake daemon once the background work has landed: the files that a drop or paste sends
// are listed off the GUI thread first.
inline QList<FakeDaemon::Call> callsAfterBackgroundWork(FakeDaemon& daemon)
{
    backgroundWorkDone();
    return daemon.callsSoFar();
}
