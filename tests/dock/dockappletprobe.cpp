// DockAppletProbe: menu rows, call lines and the daemon signal barrier.
#include "dockappletprobe.h"

#include "fakedaemon.h"
#include "menuwidget.h"
#include "pairdeskwidget.h"

#include "zarn/widget/yvdialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

namespace DockAppletProbe {

// An empty name matches any menu, and only direct children count, so a menu nested deeper is not
// returned. Null if the applet has none.
QMenu* menuOf(const PairdeskWidget& applet)
{
    return applet.findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
}

// The applet must already have its menu, because the result of menuOf is used unchecked.
QStringList menuRows(const PairdeskWidget& applet)
{
    QStringList rows;
    for (QAction* action : menuOf(applet)->actions()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        auto* row = widgetAction ? qobject_cast<MenuWidget*>(widgetAction->defaultWidget()) : nullptr;
        // An action of another kind still takes a place in the list, so the indexes match the
        // menu's actions.
        rows.append(row ? row->text() : QStringLiteral("<not a row>"));
    }
    return rows;
}

// Writes each recorded call as one line, for example member(true, [a, b], text), in the order the
// daemon holds them.
QStringList calls(FakeDaemon& daemon)
{
    QStringList lines;
    for (const FakeDaemon::Call& call : daemon.calls()) {
        QStringList arguments;
        for (const QVariant& argument : call.arguments) {
            if (argument.type() == QVariant::Bool) {
                arguments.append(argument.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            } else if (argument.type() == QVariant::StringList) {
                // Joined by hand because QVariant::toString() gives an empty string for a list of
                // several texts.
                arguments.append(QLatin1Char('[') + argument.toStringList().join(QLatin1String(", ")) +
                                 QLatin1Char(']'));
            } else {
                arguments.append(argument.toString());
            }
        }
        lines.append(call.member + QLatin1Char('(') + arguments.join(QLatin1String(", ")) + QLatin1Char(')'));
    }
    return lines;
}

// Searches all levels below window and returns the first match, or null. The comparison is
// case-sensitive.
QPushButton* buttonStartingWith(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().startsWith(text)) {
            return button;
        }
    }
    return nullptr;
}

// Includes hidden dialogs, since topLevelWidgets() lists those as well.
QList<Zarn::Widget::YvDialog*> yvDialogs()
{
    QList<Zarn::Widget::YvDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Zarn::Widget::YvDialog*>(widget)) {
            dialogs.append(dialog);
        }
    }
    return dialogs;
}

} // namespace DockAppletProbe

DaemonSignalBarrier::DaemonSignalBarrier()
{
    // The signature in SLOT is matched as text at run time, so it must change together with
    // onListCatalog.
    QDBusConnection::sessionBus().connect(QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
                                          QStringLiteral("com.vorlen.daemon.fileservice"),
                                          QStringLiteral("sigListCatalog"), this,
                                          SLOT(onListCatalog(QStringList, qulonglong)));
}

// Sends a numbered signal and waits for it to come back. D-Bus keeps the order of one sender's
// messages, so signals the daemon emitted earlier have arrived by then. Returns false if the
// signal cannot be sent or does not arrive within kRoundTripMs.
bool DaemonSignalBarrier::pass(FakeDaemon& daemon)
{
    const int barrier = ++m_sent;
    if (!daemon.emitListCatalog({QStringLiteral("barrier")}, qulonglong(barrier))) {
        return false;
    }
    // Waits by running the event loop, without which the slot would not be called.
    return QTest::qWaitFor([&] { return m_received >= barrier; }, FakeDaemon::kRoundTripMs);
}

void DaemonSignalBarrier::onListCatalog(const QStringList&, qulonglong context)
{
    // Keeps the highest number seen: after 3, a signal with context 1 leaves it at 3.
    m_received = qMax(m_received, int(context));
}
