// What the pairing tests share: the dialogs of a pairing page, settings with short times, and a sysfs tree that
// leaves the computer without a physical address.
#pragma once

#include "fakedaemon.h"

#include <QList>
#include <QString>

class LoginDialog;
class QStackedWidget;
class UnconnectPhoneWidget;

namespace Zarn {
namespace Widget {
class YvDialog;
} // namespace Widget
} // namespace Zarn

namespace PairingFixture {

// The wireless answer of the network daemon whose network is "lab".
extern const QString kWireless;
// A pairing text as the daemon sends it; its check code never reaches a log.
extern const QString kPairingText;
extern const QString kCheckCode;

// Registers the shared font once and loads client settings of the given INI text.
void setUp(const QString& settingsIni);
// Makes root a sysfs tree in which every interface of the machine is virtual, and loads it as paths/sysfsNetRoot
// beside settingsIni.
bool useNoPhysicalAddress(const QString& root, const QString& settingsIni = QString());

// The page's pairing dialog (a top-level window of the page) and its page index.
LoginDialog* loginDialog();
int currentPage();
Zarn::Widget::YvDialog* downloadDialog();

// The calls of member that reached the fake, oldest first.
QList<FakeDaemon::Call> daemonCalls(FakeDaemon& daemon, const QString& member);
// The context of the newest status request (a view's first call), waiting at most 5 s for one; 0 without.
quint64 newestStatusContext(FakeDaemon& daemon);

} // namespace PairingFixture
