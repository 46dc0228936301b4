// The members of the daemon's interface that the plug-ins use, with their bus signatures and argument names.
#pragma once

#include <QString>
#include <QVector>

namespace DaemonInterface {

constexpr char kService[] = "com.vorlen.daemon";
constexpr char kPath[] = "/daemon/fileservice";
constexpr char kInterface[] = "com.vorlen.daemon.fileservice";

struct Argument
{
    QString type;
    QString name;
};

struct Member
{
    QString name;
    QVector<Argument> arguments; // in-arguments of a method, arguments of a signal
    QString replyType;           // empty: no reply value
    QString signature() const;
};

const QVector<Member>& methods();
const QVector<Member>& signalList();
const Member* findMethod(const QString& name, const QString& signature);
// The <interface> element of introspection data.
QString introspectionXml();

} // namespace DaemonInterface
