// What the dock's tests read of an applet from outside: its menu rows, the daemon calls it made, its phone dialogs,
// and a barrier that waits until the signals the fake daemon sent so far have reached the applet.
#pragma once

#include <QObject>
#include <QStringList>

class FakeDaemon;
class PairdeskWidget;
class QMenu;
class QPushButton;
class QWidget;

namespace Zarn {
namespace Widget {
class YvDialog;
} // namespace Widget
} // namespace Zarn

namespace DockAppletProbe {

QMenu* menuOf(const PairdeskWidget& applet);
// The texts of the menu's rows, top to bottom.
QStringList menuRows(const PairdeskWidget& applet);
// The calls the fake daemon received, as "member(argument, ...)" ("interrupt(false, 0)"); a list of texts as
// "[a, b]".
QStringList calls(FakeDaemon& daemon);
// The first push button of window whose text starts with text ("Decline" for "Decline (29s)"); null when none.
QPushButton* buttonStartingWith(QWidget* window, const QString& text);
// The toolkit dialogs among the top-level widgets.
QList<Zarn::Widget::YvDialog*> yvDialogs();

} // namespace DockAppletProbe

// Signals of one sender reach every receiver of the bus connection in order: once a signal that the barrier sent
// through the fake daemon came back, those sent before it have been handed to the applet.
class DaemonSignalBarrier : public QObject
{
    Q_OBJECT

public:
    DaemonSignalBarrier();

    // Sends one "sigListCatalog", which the applet does not listen to, and waits for it; false when it does not come
    // back within FakeDaemon::kRoundTripMs.
    bool pass(FakeDaemon& daemon);

private slots:
    void onListCatalog(const QStringList& fileList, qulonglong context);

private:
    int m_sent = 0;
    int m_received = 0;
};
