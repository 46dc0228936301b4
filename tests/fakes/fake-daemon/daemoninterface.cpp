// The daemon's members as the plug-ins call and subscribe them.
#include "daemoninterface.h"

#include <QXmlStreamWriter>

namespace DaemonInterface {

// Keeps the members that the fake daemon offers in two static tables and derives everything else
// from them. findMethod looks an incoming call up by name and by the signature built from the
// argument types, and introspectionXml writes the same tables out as XML. A method changed in its
// table therefore changes both what FakeFileService accepts and what it announces. The signal
// table feeds only the XML: FakeControl writes the names and arguments of the signals it sends
// itself.
QString Member::signature() const
{
    QString result = QStringLiteral("");
    // The type codes are joined in argument order without separators, as D-Bus writes a signature:
    // downloadFile has s, s, t and b, which gives "sstb". A member without arguments gives an
    // empty signature.
    for (const Argument& argument : arguments) {
        result += argument.type;
    }
    return result;
}

// Built on the first call and kept until the program ends, so the pointers that findMethod returns
// stay valid. Names are compared exactly as spelled here, so a changed spelling makes callers of
// the old one get an unknown-method error. A reply type other than "t" or "b" also needs a branch
// in FakeFileService::answerTo, which fills in values for these two only.
const QVector<Member>& methods()
{
    static const QVector<Member> table = {
        {"currentStatus", {{"t", "context"}}, ""},
        {"listCatalog", {{"s", "filepath"}, {"t", "context"}}, ""},
        {"thumbnail", {{"s", "srcPath"}, {"s", "dstPath"}, {"t", "context"}}, ""},
        {"downloadFile", {{"s", "srcPath"}, {"s", "dstPath"}, {"t", "context"}, {"b", "realDownload"}}, ""},
        {"cancelDownload", {{"s", "id"}, {"t", "context"}}, ""},
        {"downloadCopyFile", {{"s", "uuid"}, {"s", "srcPath"}, {"s", "dstPath"}, {"t", "context"}, {"b", "flag"}}, ""},
        {"cancelDownloadCopyFile", {{"s", "uuid"}, {"t", "context"}}, ""},
        {"shareText", {{"s", "text"}, {"t", "context"}, {"t", "taskID"}}, ""},
        {"folderNotUploadable", {{"t", "context"}}, ""},
        {"uploadFile", {{"s", "filepath"}, {"t", "context"}}, ""},
        {"pauseUploadFile", {{"s", "filepath"}, {"t", "context"}, {"t", "taskID"}}, ""},
        {"reUploadFile", {{"s", "filepath"}, {"t", "context"}, {"t", "taskID"}}, ""},
        {"uploadBatchFile", {{"s", "uuid"}, {"s", "filepath"}, {"t", "context"}, {"b", "flag"}}, ""},
        {"reUploadBatchFile", {{"t", "taskID"}, {"s", "filepath"}, {"t", "context"}}, ""},
        {"interrupt", {{"b", "now"}, {"t", "context"}}, ""},
        {"renameFile", {{"s", "srcPath"}, {"s", "dstName"}, {"t", "context"}}, ""},
        {"deleteFile", {{"s", "filePath"}, {"t", "context"}}, ""},
        {"cancelUpload", {{"s", "uploadId"}, {"t", "context"}}, ""},
        {"openFile", {{"s", "filepath"}, {"s", "appName"}, {"t", "context"}}, "t"},
        {"transWidgetOpt", {{"b", "flag"}}, ""},
        {"transmissionDetele", {{"t", "taskId"}}, ""},
        {"differentTesselIdConnectionResponce", {{"b", "bAccept"}}, ""},
        {"accessComputerAuth", {{"b", "bAccept"}}, ""},
        {"setConnectionAuthority", {{"i", "lan"}, {"i", "wan"}}, ""},
        {"checkMyPhoneAuth", {}, "b"},
        {"fastTrans", {{"s", "file"}, {"s", "id"}, {"i", "size"}}, ""},
        {"zidedurEdede", {{"as", "fileList"}, {"s", "dstHostID"}}, ""},
        {"zidedurEdedeConfirm", {{"b", "recv"}, {"t", "taskid"}, {"s", "dstDir"}}, ""},
        {"zidedurEdedeCancel", {{"t", "taskID"}}, ""},
        {"zidedurEdedeQuick", {}, ""},
        {"refuseQRConnect", {}, ""},
    };
    return table;
}

// A change here must be repeated in the matching emit method of FakeControl, since nothing
// compares the two. The type "(ysstti)" is one argument, a structure of six fields, and not six
// arguments.
const QVector<Member>& signalList()
{
    static const QVector<Member> table = {
        {"sigCurrentStatus", {{"i", "status"}, {"s", "info"}, {"s", "tesselId"}, {"t", "context"}}, ""},
        {"SigInterruptRequest", {{"i", "code"}, {"s", "info"}, {"t", "context"}}, ""},
        {"SigInterrupt", {{"i", "code"}, {"s", "info"}, {"t", "context"}}, ""},
        {"sigListCatalog", {{"as", "fileList"}, {"t", "context"}}, ""},
        {"sigTransferResult", {{"(ysstti)", "transResult"}, {"t", "context"}}, ""},
        {"sigDifferentTesselIdConnectionRequest", {{"s", "strMobileName"}, {"s", "tesselName"}}, ""},
        {"sigFastTransShow", {{"as", "files"}, {"s", "id"}}, ""},
        {"sigDevList", {{"s", "devsInfo"}}, ""},
        {"sigDevListUpdate", {{"s", "devsInfo"}}, ""},
    };
    return table;
}

// Both the name and the signature have to match: openFile with "sst" is found, openFile with "ss"
// gives null. FakeFileService answers null with an error reply.
const Member* findMethod(const QString& name, const QString& signature)
{
    for (const Member& method : methods()) {
        if (method.name == name && method.signature() == signature) {
            return &method;
        }
    }
    return nullptr;
}

namespace {

void writeArgument(QXmlStreamWriter& xml, const QString& type, const QString& name, const QString& direction)
{
    xml.writeStartElement(QStringLiteral("arg"));
    // A reply value has no name in the table, so its name attribute is left out instead of being
    // written empty.
    if (!name.isEmpty()) {
        xml.writeAttribute(QStringLiteral("name"), name);
    }
    xml.writeAttribute(QStringLiteral("type"), type);
    xml.writeAttribute(QStringLiteral("direction"), direction);
    xml.writeEndElement();
}

void writeMembers(QXmlStreamWriter& xml, const QString& element, const QVector<Member>& members,
                  const QString& direction)
{
    for (const Member& member : members) {
        xml.writeStartElement(element);
        xml.writeAttribute(QStringLiteral("name"), member.name);
        // In these tables only methods have a reply type, so a signal never gets this extra
        // argument. For openFile the result is one "out" argument of type t, followed by the "in"
        // arguments s, s and t.
        if (!member.replyType.isEmpty()) {
            writeArgument(xml, member.replyType, QString(), QStringLiteral("out"));
        }
        for (const Argument& argument : member.arguments) {
            writeArgument(xml, argument.type, argument.name, direction);
        }
        xml.writeEndElement();
    }
}

} // namespace

QString introspectionXml()
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    // The text starts at the interface element, without an XML declaration or a node around it,
    // because Qt places what introspect returns inside its own document.
    xml.writeStartElement(QStringLiteral("interface"));
    xml.writeAttribute(QStringLiteral("name"), QLatin1String(kInterface));
    writeMembers(xml, QStringLiteral("signal"), signalList(), QStringLiteral("out"));
    writeMembers(xml, QStringLiteral("method"), methods(), QStringLiteral("in"));
    xml.writeEndElement();
    return text;
}

} // namespace DaemonInterface
