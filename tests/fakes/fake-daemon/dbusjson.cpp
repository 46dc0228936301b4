// Bus values as JSON, for the record of the calls that arrive.
#include "dbusjson.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Converts the arguments of received calls to JSON for the record that FakeFileService keeps.
// dbusValueToJson handles values that Qt has already unpacked and passes a QDBusArgument on to
// argumentToJson, which walks the container and calls dbusValueToJson again for the basic values
// in it, so nested containers work at any depth. Integers beyond 2^53 in either direction become
// text, because a JSON reader that uses doubles would round them.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

QJsonValue signedToJson(qint64 value)
{
    // The limit itself is still a number: 9007199254740992 stays one, while 9007199254740993
    // becomes the text "9007199254740993".
    if (value > kExactDoubleLimit || value < -kExactDoubleLimit) {
        return QString::number(value);
    }
    return value;
}

QJsonValue unsignedToJson(quint64 value)
{
    // The comparison is made unsigned, so a value above the qint64 range is caught here before the
    // cast could turn it negative.
    return value > quint64(kExactDoubleLimit) ? QJsonValue(QString::number(value)) : QJsonValue(qint64(value));
}

QJsonValue argumentToJson(const QDBusArgument& argument);

// The caller must have entered the array or structure before and must leave it afterwards. Reading
// moves the position inside the argument, although it is passed as const, and that is what ends
// the loop.
QJsonArray elementsToJson(const QDBusArgument& argument)
{
    QJsonArray elements;
    while (!argument.atEnd()) {
        elements.append(argumentToJson(argument));
    }
    return elements;
}

QJsonValue argumentToJson(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
        return dbusValueToJson(argument.asVariant());
    case QDBusArgument::VariantType: {
        QDBusVariant inner;
        argument >> inner;
        return dbusValueToJson(inner.variant());
    }
    case QDBusArgument::ArrayType: {
        argument.beginArray();
        const QJsonArray elements = elementsToJson(argument);
        argument.endArray();
        return elements;
    }
    case QDBusArgument::StructureType: {
        argument.beginStructure();
        const QJsonArray fields = elementsToJson(argument);
        argument.endStructure();
        return fields;
    }
    case QDBusArgument::MapType: {
        QJsonObject entries;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // The key is read in a statement of its own because it comes first in the stream and
            // C++ does not fix the order in which the arguments of one call are evaluated. An
            // integer key 5 becomes the object key "5"; a repeated key replaces the earlier entry.
            const QJsonValue key = argumentToJson(argument);
            entries.insert(key.toVariant().toString(), argumentToJson(argument));
            argument.endMapEntry();
        }
        argument.endMap();
        return entries;
    }
    default:
        return QJsonValue();
    }
}

} // namespace

QJsonValue dbusValueToJson(const QVariant& value)
{
    const int type = value.userType();
    // The ids of the D-Bus types are looked up at run time and cannot be case labels, so they are
    // compared before the switch.
    if (type == qMetaTypeId<QDBusArgument>()) {
        return argumentToJson(value.value<QDBusArgument>());
    }
    if (type == qMetaTypeId<QDBusVariant>()) {
        return dbusValueToJson(value.value<QDBusVariant>().variant());
    }
    if (type == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    if (type == qMetaTypeId<QDBusSignature>()) {
        return value.value<QDBusSignature>().signature();
    }
    switch (type) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // Each type listed above fits into qint64, the unsigned ones too; only ULongLong needs the
        // unsigned path.
        return signedToJson(value.toLongLong());
    case QMetaType::ULongLong:
        return unsignedToJson(value.toULongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QByteArray: {
        QJsonArray bytes;
        for (const char byte : value.toByteArray()) {
            // The cast through uchar keeps bytes in 0 to 255: where char is signed, 0xff would
            // otherwise be recorded as -1.
            bytes.append(int(uchar(byte)));
        }
        return bytes;
    }
    default:
        return value.toString();
    }
}
