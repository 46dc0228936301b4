// JSON texts that must be one object: the reading of a phone's reply bodies.
#pragma once

#include <QJsonObject>
#include <QString>

// True, with out set, when text (as UTF-8) is a JSON document without a parse error whose top is an object; else
// false and out unchanged.
bool parseJsonObject(const QString& text, QJsonObject& out);
bool isJsonObject(const QString& text);
