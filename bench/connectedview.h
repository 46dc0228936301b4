// ConnectedView: a phone view connected to the fake daemon's phone, its category page shown.
#pragma once

#include "fakedaemon.h"
#include "phoneplace/yvfmphoneview.h"

#include <QStackedWidget>
#include <QTest>

// Shows the view, waits for its first call to the daemon and answers with a phone status carrying
// that call's context, then waits for the stack's page 1. The daemon has to be running before
// connect().
struct ConnectedView
{
    YvfmPhoneView view;
    QStackedWidget* stack = nullptr;

    bool connect(FakeDaemon& daemon)
    {
        view.widget()->resize(900, 600);
        view.widget()->show();
        QList<FakeDaemon::Call> calls;
        if (!QTest::qWaitFor([&] { return !(calls = daemon.calls()).isEmpty(); }, 5000)) {
            return false;
        }
        // The context comes from the latest call, so the status answers the view's own request.
        const quint64 context = calls.constLast().arguments.value(0).toULongLong();
        stack = view.widget()->findChild<QStackedWidget*>();
        return daemon.emitCurrentStatus(4, QStringLiteral("Bench Phone"), QStringLiteral("acc"), context) &&
               QTest::qWaitFor([&] { return stack->currentIndex() == 1; }, 5000);
    }
};
