// Pieces shared by the sources of MqttThread.
#pragma once

#include "clientcertificate.h"

#include <QByteArray>
#include <QString>

// Stores what every connect of this session uses; written by the session thread before its first connect.
void setConnectionParameters(const ClientCertificateFiles& files, const QString& userName);
// The account user name of this session.
QString sessionUserName();
// The certificate files of this session.
ClientCertificateFiles sessionCertificateFiles();
// A payload as one log line, with every tunnel key shown as "***".
QString loggablePayload(const QByteArray& payload);
