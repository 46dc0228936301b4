// RoFileService: account sign-in and control of the cloud session and the n2n tunnel.
#include "rofileservice.h"

void RoFileService::setConnectionAuthority(int, int) {}

void RoFileService::userinfoChanged(const QDBusMessage&) {}

void RoFileService::mqttThreadErr() {}

void RoFileService::OnAuthorized(const QString&, const QString&) {}

void RoFileService::OnCancel() {}

void RoFileService::startN2n() {}

void RoFileService::stopN2n() {}
