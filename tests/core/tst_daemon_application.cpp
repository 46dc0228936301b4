// The daemon's application object: an event handler that raises ends that event alone, on the main thread and on a
// thread with an event loop of its own, and the events after it are delivered.
#include "core/daemonapplication.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <new>

namespace {

// Raises on the user event; counts the others.
class RaisingObject : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw std::bad_alloc();
        }
        if (event->type() == QEvent::Type(QEvent::User + 1)) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }

    QAtomicInt handled;
};

} // namespace

class TestDaemonApplication : public QObject
{
    Q_OBJECT

private slots:
    void raisingHandlerEndsItsEventAlone_data()
    {
        QTest::addColumn<bool>("ownThread");
        QTest::newRow("main thread") << false;
        QTest::newRow("thread with an event loop") << true;
    }

    void raisingHandlerEndsItsEventAlone()
    {
        QFETCH(bool, ownThread);
        QThread thread;
        // Deleted after its thread ended, when no event of it is left.
        auto receiver = std::make_unique<RaisingObject>();
        if (ownThread) {
            receiver->moveToThread(&thread);
            thread.start();
        }

        QCoreApplication::postEvent(receiver.get(), new QEvent(QEvent::User));
        QCoreApplication::postEvent(receiver.get(), new QEvent(QEvent::Type(QEvent::User + 1)));

        QTRY_COMPARE(int(receiver->handled), 1);
        thread.quit();
        QVERIFY(thread.wait(5000));
    }
};

int main(int argc, char** argv)
{
    DaemonApplication application(argc, argv);
    TestDaemonApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_daemon_application.moc"
