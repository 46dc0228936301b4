// PairingFixture: top-level lookups, settings and the sysfs tree.
#include "pairingfixture.h"

#include "clientsettings.h"
#include "fixturefiles.h"
#include "phoneplace/logindialog.h"
#include "utils.h"

#include "zarn/widget/yvdialog.h"

#include <QApplication>
#include <QDir>
#include <QStackedWidget>
#include <QTest>

namespace PairingFixture {

const QString kWireless = QStringLiteral("{\"ConnectionType\":\"wireless\",\"Ssid\":\"lab\",\"Band\":\"5GHz\"}");
const QString kCheckCode = QStringLiteral("Ab3x");
// The code field must stay equal to kCheckCode, so change the two together.
const QString kPairingText = QStringLiteral("pv=13&host=h&code=Ab3x&ip=10.0.0.2");

void setUp(const QString& settingsIni)
{
    static const int font = Utils::addSharedFont();
    Q_UNUSED(font)
    ClientSettings::load(writeClientSettings(settingsIni));
}

// Returns false before any settings are loaded if the tree can't be built, so the settings loaded
// earlier stay in force.
bool useNoPhysicalAddress(const QString& root, const QString& settingsIni)
{
    // Each pair is a link name and its target: lo becomes a link to ../../devices/virtual/net/lo.
    QList<QPair<QString, QString>> links;
    for (const QString& name :
         QDir(QStringLiteral("/sys/class/net")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        links.append({name, QStringLiteral("../../devices/virtual/net/") + name});
    }
    if (!makeSysfsNetTree(root, links)) {
        return false;
    }
    // The leading newline keeps the section header on its own line when settingsIni doesn't end
    // with one. arg() applies to the literal alone, so a %1 in settingsIni is left as it is.
    setUp(settingsIni + QStringLiteral("\n[paths]\nsysfsNetRoot=%1\n").arg(root));
    return true;
}

// Hidden dialogs count too, and with several open the one returned depends on Qt's unspecified
// widget order.
LoginDialog* loginDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<LoginDialog*>(widget)) {
            return dialog;
        }
    }
    return nullptr;
}

int currentPage()
{
    LoginDialog* dialog = loginDialog();
    return dialog ? dialog->findChild<QStackedWidget*>(QStringLiteral("pages"))->currentIndex() : -1;
}

Zarn::Widget::YvDialog* downloadDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("downloadDialog")) {
            return qobject_cast<Zarn::Widget::YvDialog*>(widget);
        }
    }
    return nullptr;
}

QList<FakeDaemon::Call> daemonCalls(FakeDaemon& daemon, const QString& member)
{
    QList<FakeDaemon::Call> selected;
    for (const FakeDaemon::Call& call : daemon.calls()) {
        if (call.member == member) {
            selected.append(call);
        }
    }
    return selected;
}

quint64 newestStatusContext(FakeDaemon& daemon)
{
    QList<FakeDaemon::Call> calls;
    // Each poll refills calls, so the list that ended the wait is the one read below. A request
    // recorded earlier ends the wait at once, without waiting for a newer one.
    if (!QTest::qWaitFor([&] { return !(calls = daemonCalls(daemon, QStringLiteral("currentStatus"))).isEmpty(); },
                         5000)) {
        return 0;
    }
    return calls.constLast().arguments.value(0).toULongLong();
}

} // namespace PairingFixture
