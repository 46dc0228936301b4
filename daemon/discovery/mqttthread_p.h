// Pieces shared by the sources of MqttThread.
#pragma once

#include "clientcertificate.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Stores what every connect of this session uses; written by the session thread before its first connect.
void setConnectionParameters(const ClientCertificateFiles& files, const QString& userName);
// The account user name of this session.
QString sessionUserName();
// The certificate files of this session.
ClientCertificateFiles sessionCertificateFiles();
// A payload as one log line, with every tunnel key shown as "***".
QString loggablePayload(const QByteArray& payload);

// A device id or type becomes one level of a topic: never empty, never a separator or a wildcard.
bool isTopicLevel(const QString& text);
// The text is an IPv4 address in dotted-quad form.
bool isIpv4Text(const QString& text);
// The text is a port number from 1 to 65535.
bool isPortText(const QString& text);
// A member of a peer message as text, whether it came as a string or a number.
QString memberText(const QJsonObject& message, const char* key);
