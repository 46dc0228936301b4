// Bus values as JSON: numbers as numbers, 64-bit values beyond +/-2^53 as decimal text, containers as arrays
// (a dictionary as an object keyed by the key's text).
#pragma once

#include <QJsonValue>
#include <QVariant>

QJsonValue dbusValueToJson(const QVariant& value);
