// Asks the broker directly whether it refuses the client certificate.
#pragma once

#include "clientcertificate.h"

#include <QString>

// Whether a TLS connection to the broker ("ssl://host[:port]") with the certificate pair ends in a fatal alert about
// the certificate. Nothing is sent after the handshake, so the broker's alert is read whole. Blocks for at most
// about two seconds.
bool brokerRefusesCertificate(const QString& broker, const ClientCertificateFiles& files);
