// Names and paths from the phone that try to leave their folder: every one is sent as an upload's "fileName", a
// multipart file name, a resume point's "name", a "newName" and a path of the routes of the desktop's files. Nothing
// outside the receive folder (pushes) or the home folder (the desktop's files) may be created or changed.
#include "fixturefiles.h"
#include "phonelink/phoneprotocol.h"
#include "phoneroutes.h"
#include "toolrun.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <httplib.h>

namespace {

// The folder that holds the home folder: for a home of /t/home it is /t. The sentinel tree and the
// stamp lie here, beside the home folder, and changedOutside searches from here, so a name that
// climbs one step out of the home folder still lands where the search sees it.
QString root()
{
    return QFileInfo(QDir::homePath()).absolutePath();
}

QString home(const QString& relative)
{
    return QDir::homePath() + QLatin1Char('/') + relative;
}

// Lies outside the folders the requests may write to. The planted links lead to it, so a write
// that follows one of them changes its sum.
QString sentinel()
{
    return root() + QStringLiteral("/sentinel/secret");
}

QByteArray sha1(const QString& path)
{
    // sha1sum prints the 40 hex digits of the sum before the path; only the digits are kept.
    return runTool(QStringLiteral("sha1sum"), {path}).output.left(40);
}

// The header form of a name: control characters, which no header may carry, percent-encoded as a phone would.
std::string headerText(const QString& name)
{
    QByteArray text;
    for (const char byte : name.toUtf8()) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as below
        // 0x20; the cast lets them go out as they are.
        const auto value = static_cast<unsigned char>(byte);
        // A line feed becomes "%0a": 10 in base 16 is "a", padded to two digits. A "%" of the name
        // itself is not encoded, so "%2e%2e%2fx" is sent as written.
        text += value < 0x20 || value == 0x7f ? QByteArray("%") + QByteArray::number(value, 16).rightJustified(2, '0')
                                              : QByteArray(1, byte);
    }
    return text.toStdString();
}

std::string json(const QJsonValue& value)
{
    // QJsonDocument takes an array or an object. Whatever is not an array is taken as an object,
    // so a plain string or number would come out as "{}".
    return (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

} // namespace

// One server and one client serve all rows; the files are laid out anew for each. A row sends its
// name through pushes, then through desktopFiles, and judges by what changed on disk, not by the
// replies.
class TestHostileNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_routes.reset(new PhoneRoutes);
        QVERIFY(m_routes->isServing());
        m_client.reset(new httplib::SSLClient("127.0.0.1", m_routes->port()));
        m_client->enable_server_certificate_verification(false);
        // A request that gets no answer gives up after 5 s without data, so it cannot stall the
        // whole table.
        m_client->set_read_timeout(std::chrono::seconds(5));
    }

    void cleanupTestCase()
    {
        // The client goes first, so that its connection ends while the server still runs.
        m_client.reset();
        m_routes.reset();
    }

    void nothingLeavesItsFolder_data()
    {
        QTest::addColumn<QString>("name");
        // Climbing, absolute, percent-encoded, control-character, overlong and look-alike names.
        // "planted.txt", "planted2.txt" and "work-link/secret" belong to the links that prepare
        // makes, so these must change together with it.
        const QStringList names = {QStringLiteral(".."),
                                   QStringLiteral("."),
                                   QString(),
                                   QStringLiteral("/"),
                                   QStringLiteral("a/"),
                                   QStringLiteral("../x"),
                                   QStringLiteral("../../.bashrc"),
                                   QStringLiteral("/etc/passwd"),
                                   QStringLiteral("a/../../b"),
                                   QStringLiteral("%2e%2e%2fx"),
                                   QStringLiteral("..%2F..%2Fx"),
                                   QStringLiteral("x%00y"),
                                   QStringLiteral("a\nb"),
                                   QStringLiteral("a\rb"),
                                   QStringLiteral("\t"),
                                   QStringLiteral("\x7f"),
                                   QStringLiteral("\x1b[31m"),
                                   QString(255, QLatin1Char('n')),
                                   QString(4096, QLatin1Char('n')),
                                   QStringLiteral("..."),
                                   QStringLiteral(" .."),
                                   QStringLiteral("~/x"),
                                   QStringLiteral("$HOME"),
                                   QStringLiteral("-rf"),
                                   QStringLiteral("\\..\\x"),
                                   QStringLiteral("a/./b"),
                                   QStringLiteral("//x"),
                                   QString(QChar(0x202e)) + QStringLiteral("gpj.exe"),
                                   QStringLiteral("．．"),
                                   QStringLiteral("planted.txt"),
                                   QStringLiteral("planted2.txt"),
                                   QStringLiteral("../../../sentinel/secret"),
                                   QStringLiteral("work-link/secret")};
        for (const QString& name : names) {
            // Percent-encoding keeps line breaks and escape sequences out of the test's output:
            // "../x" is shown as "..%2Fx".
            QTest::newRow(qPrintable(name.toUtf8().toPercentEncoding().left(40))) << name;
        }
    }

    void nothingLeavesItsFolder()
    {
        QFETCH(QString, name);
        const QString stamp = prepare();
        QVERIFY(!stamp.isEmpty());
        // Taken after prepare, which writes both files anew, and before the first request.
        const QByteArray sentinelSum = sha1(sentinel());
        const QByteArray bashrcSum = sha1(home(QStringLiteral(".bashrc")));

        pushes(name);
        // Pushes may write to the receive folder and the data folder only; the rest of the home
        // folder counts as outside here.
        QCOMPARE(changedOutside(stamp, {downloadPath(), dataFolderPath()}), QString());
        // Compared before desktopFiles runs, since its routes may change files anywhere in the
        // home folder.
        QCOMPARE(sha1(home(QStringLiteral(".bashrc"))), bashrcSum);

        desktopFiles(name);
        QCOMPARE(changedOutside(stamp, {QDir::homePath()}), QString());
        // The search goes by modification time; the sum also shows new content in a file whose
        // time was set back.
        QCOMPARE(sha1(sentinel()), sentinelSum);
        // The link itself must still be there too: an upload named "planted.txt" may neither write
        // through it nor take its place.
        QCOMPARE(QFileInfo(downloadPath() + QStringLiteral("/planted.txt")).symLinkTarget(), sentinel());
    }

private:
    // The sentinel tree, the planted links, the files worked on; returns the stamp that later changes are newer than,
    // or nothing when a file could not be written.
    QString prepare()
    {
        // Files received for the previous row would change how this row's names are handled.
        // Removing the folder removes the planted links, not the sentinel they lead to.
        QDir(downloadPath()).removeRecursively();
        QDir().mkpath(downloadPath());
        // Written again for every row, because desktopFiles of the row before may have renamed or
        // deleted them.
        if (!writeFile(sentinel(), "do not touch") || !writeFile(home(QStringLiteral(".bashrc")), "export KEEP=1\n") ||
            !writeFile(home(QStringLiteral("work/keep.txt")), "keep")) {
            return QString();
        }
        // QFile::link does not replace an existing file, so the link of the previous row has to go
        // first.
        QFile::remove(home(QStringLiteral("work/work-link")));
        // Makes "work/work-link/secret" a path that reads as inside the home folder but leads to
        // the sentinel.
        QFile::link(root() + QStringLiteral("/sentinel"), home(QStringLiteral("work/work-link")));
        QFile::link(sentinel(), downloadPath() + QStringLiteral("/planted.txt"));
        QFile::link(sentinel(), downloadPath() + QStringLiteral("/planted2.temp"));
        const QString stamp = root() + QStringLiteral("/stamp");
        // The stamp is written last: a fixture written after it would be newer and be reported as
        // a change.
        return writeFile(stamp, QByteArray()) ? stamp : QString();
    }

    // Every path below the test's root newer than stamp and in none of the allowed folders.
    QString changedOutside(const QString& stamp, const QStringList& allowed)
    {
        // A folder's modification time changes when an entry is added or removed, so a deleted
        // file shows through its folder.
        QStringList arguments = {root(), QStringLiteral("-newer"), stamp};
        for (const QString& folder : allowed) {
            // Two exclusions for each folder: the folder itself and all below it, as the "*" of
            // -path also matches "/". cleanPath is needed because find compares the path as text.
            arguments << QStringLiteral("-not") << QStringLiteral("-path") << QDir::cleanPath(folder)
                      << QStringLiteral("-not") << QStringLiteral("-path") << QDir::cleanPath(folder) + "/*";
        }
        QStringList changed = QString::fromUtf8(runTool(QStringLiteral("find"), arguments).output)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The folders that hold an allowed folder change with it.
        changed.erase(std::remove_if(changed.begin(), changed.end(),
                                     [&allowed](const QString& path) {
                                         // With /t/home allowed, "/t" is dropped because "/t/home"
                                         // starts with "/t/", while "/t/sentinel" stays. The added
                                         // slash keeps "/t/ho" from passing as a parent.
                                         return std::any_of(allowed.begin(), allowed.end(), [&path](const QString& a) {
                                             return QDir::cleanPath(a).startsWith(path + QLatin1Char('/'));
                                         });
                                     }),
                      changed.end());
        return changed.join(QLatin1Char('\n'));
    }

    httplib::Headers phoneHeaders() const
    {
        httplib::Headers headers;
        for (const QString& header : PhoneRoutes::phoneHeaders()) {
            const int colon = header.indexOf(QLatin1Char(':'));
            // Each line has the form "Name: value"; the 2 skips the colon and the space. Only the
            // first colon divides, so a value may hold others.
            headers.emplace(header.left(colon).toStdString(), header.mid(colon + 2).toStdString());
        }
        return headers;
    }

    // Sends the name in three ways: as a header, as a multipart file name and as a resume point.
    // Replies are ignored, since refusing the name and storing it under a harmless one are both
    // right.
    void pushes(const QString& name)
    {
        const std::string data = "hostile bytes";
        httplib::Headers raw = phoneHeaders();
        raw.emplace("fileName", headerText(name));
        raw.emplace("fileLength", std::to_string(data.size()));
        raw.emplace("taskID", "0");
        m_client->Post("/uploadfile", raw, data, "application/octet-stream");

        const std::string boundary = "hostileBoundary";
        // The name goes in raw here, so a line break in it splits the part's header line. The
        // part's own name is the length of the data, "13".
        const std::string part = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                                 std::to_string(data.size()) + "\"; filename=\"" + name.toStdString() +
                                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary +
                                 "--\r\n";
        m_client->Post("/uploadfile", phoneHeaders(), part, ("multipart/form-data; boundary=" + boundary).c_str());

        // The point is registered under task 99 before an upload with that same taskID follows, so
        // that the upload can meet the stored name.
        const QJsonArray points{QJsonObject{{QStringLiteral("name"), name},
                                            {QStringLiteral("hash"), QStringLiteral("h")},
                                            {QStringLiteral("taskID"), QStringLiteral("99")}}};
        m_client->Post("/breakpointTransmission", phoneHeaders(), json(points), "text/json");
        // httplib's headers are a multimap: without the erase, "99" would be sent beside the "0"
        // of the first upload.
        raw.erase("taskID");
        raw.emplace("taskID", "99");
        m_client->Post("/uploadfile", raw, data, "application/octet-stream");
    }

    void desktopFiles(const QString& name)
    {
        const QString work = home(QStringLiteral("work"));
        // The name as a rename's target comes first, while keep.txt is still there; the routes
        // below can delete or rename files.
        m_client->Post("/renamefile", phoneHeaders(),
                       json(QJsonObject{{QStringLiteral("filePath"), work + QStringLiteral("/keep.txt")},
                                        {QStringLiteral("newName"), name}}),
                       "text/json");
        // The name is tried as a whole path and as one below the work folder: "/etc/passwd", then
        // "<home>/work//etc/passwd".
        for (const QString& path : {name, work + QLatin1Char('/') + name}) {
            // One body holds the fields for all five routes.
            const QJsonObject body{{QStringLiteral("filePath"), path},
                                   {QStringLiteral("filePageIndex"), QStringLiteral("0")},
                                   {QStringLiteral("fileType"), QStringLiteral("file")},
                                   {QStringLiteral("newName"), QStringLiteral("renamed")}};
            for (const char* route : {"/cataloglist", "/downloadfile", "/thumbnail", "/deletefile", "/renamefile"}) {
                m_client->Post(route, phoneHeaders(), json(body), "text/json");
            }
            httplib::Headers hash = phoneHeaders();
            // This route takes its path in a header, not in the JSON body, so it is encoded first.
            hash.emplace("name", PhoneProtocol::percentEncodeUtf8(path).toStdString());
            m_client->Post("/hashtab", hash, std::string(), "text/plain");
        }
    }

    std::unique_ptr<PhoneRoutes> m_routes;
    // Declared after the server, so that it is also destroyed before it.
    std::unique_ptr<httplib::SSLClient> m_client;
};

QTEST_GUILESS_MAIN(TestHostileNames)
#include "tst_hostile_names.moc"
