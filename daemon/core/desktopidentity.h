// The desktop's host id and the text of its pairing QR code.
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The stored "hostid" when it is 32 lowercase hex digits; otherwise a new one is written and returned.
QString ensureHostId(QSettings& settings);

// "pv=13&host=<hostId>&code=<checkCode>&ip=<addresses joined by ;>"
QString makePairingText(const QString& hostId, const QString& checkCode, const QStringList& addresses);
