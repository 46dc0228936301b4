// PhoneProtocol: the encodings of the phone protocol's headers and replies, and the free name of a received file.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <httplib.h>

namespace PhoneProtocol {

// Whether X-KESH-Version is exactly the protocol's version.
bool hasProtocolVersion(const httplib::Headers& headers);
// UTF-8 bytes with all but A-Z, a-z, 0-9 and "-._~" written as %XX.
QString percentEncodeUtf8(const QString& text);
// Whether a value from outside may go into a header as it is: it holds no control byte (CR, LF, NUL, ...), which
// would end the header early.
bool isSafeHeaderValue(const QByteArray& value);
// A JSON object with one text member per entry, in key order.
QString jsonFromMap(const QMap<QString, QString>& map);
// Changes name into the first name base(n).suffix that no entry of folder has; a free name stays.
void uniqueFileName(const QString& folder, QString& name);

} // namespace PhoneProtocol
