// DownloadHistoryInfo: its table, temporary names, resume offsets across processes, and names that try to leave.
#include "fixturefiles.h"
#include "storage/downloadhistoryinfo.h"
#include "utils/paths.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <thread>

namespace {

// This binary, started again, answers one question of the store on standard output.
const QString kResumeProbe = QStringLiteral("--resume");
// Asks whether the store is initialised and whether it returns a default record; it needs a
// process of its own because the instance here is already set up.
const QString kInitProbe = QStringLiteral("--init");

QString databasePath()
{
    return dataFolderPath() + QStringLiteral("pairdesk-daemon.db");
}

QString sqlite3(const QString& sql)
{
    return sqlite3Output(databasePath(), sql);
}

// Creates the file if it is absent. A failing QVERIFY leaves just this helper and marks the test
// as failed; the caller carries on.
void append(const QString& path, int bytes)
{
    QVERIFY(writeFile(path, QByteArray(bytes, 'x'), QIODevice::Append));
}

// Returns what the child printed, without the line end. A child that cannot start gives an empty
// string, which then fails the caller's comparison.
QString probe(const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished();
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

// Every entry below folder with its size, except those below the skipped folders.
QStringList snapshot(const QString& folder, const QStringList& skipped)
{
    QStringList entries;
    // Hidden entries must be listed, or a changed .bashrc would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // cleanPath removes a trailing slash, so the skipped folder itself is left out along with
        // its content.
        const bool skip = std::any_of(skipped.begin(), skipped.end(),
                                      [&](const QString& root) { return path.startsWith(QDir::cleanPath(root)); });
        if (!skip) {
            entries.append(path + QLatin1Char(' ') + QString::number(it.fileInfo().size()));
        }
    }
    // QDirIterator promises no order, and the two snapshots are compared as lists.
    entries.sort();
    return entries;
}

} // namespace

class TestDownloadHistory : public QObject
{
    Q_OBJECT

    DownloadHistoryInfo* store() { return DownloadHistoryInfo::instance(); }

private slots:
    void tableSchema()
    {
        QVERIFY(store()->isInit());
        QCOMPARE(sqlite3(QStringLiteral(".schema")),
                 QStringLiteral("CREATE TABLE DownloadHistoryTable(taskID TEXT PRIMARY KEY NOT NULL,fileName TEXT NOT "
                                "NULL,offSet TEXT NOT NULL,hash TEXT NOT NULL,tempFileName TEXT NOT NULL);"));
    }

    void uniqueTempName_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // A folder blocks a name just as a file does: photo.temp and photo(1).temp are both taken,
        // so the counter moves on to 2.
        QTest::newRow("beside a file and a folder")
            << QStringList{"photo.temp"} << QStringList{"photo(1).temp"} << "photo.jpg"
            << "photo(2).temp";
        // Only the last extension is replaced, so .tar stays in the name.
        QTest::newRow("two extensions") << QStringList() << QStringList() << "archive.tar.gz"
                                        << "archive.tar.temp";
        QTest::newRow("no extension") << QStringList() << QStringList() << "README"
                                      << "README.temp";
        // The part up to the slash is dropped and the tab is removed, which leaves bc.txt before
        // the extension is replaced.
        QTest::newRow("folder part and a tab") << QStringList() << QStringList() << "a/b\tc.txt"
                                               << "bc.temp";
    }

    void uniqueTempName()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        for (const QString& file : files) {
            QVERIFY(writeFile(folder.filePath(file), QByteArray()));
        }
        for (const QString& sub : folders) {
            QVERIFY(QDir(folder.path()).mkdir(sub));
        }
        // The name is passed by reference and replaced in place, so the comparison below reads the
        // result from the same variable.
        DownloadHistoryInfo::uniqueTempName(folder.path(), name);
        QCOMPARE(name, expected);
    }

    void resumeAcrossChangesAndProcesses()
    {
        const quint64 id = 101;
        const QString photo = downloadPath() + QStringLiteral("/photo.temp");
        // With no partial file the offset is 0, but the call still records a temporary name for
        // the task.
        QCOMPARE(store()->resumeInfo(id, QStringLiteral("photo.jpg"), QStringLiteral("h1")), 0);
        QCOMPARE(store()->tempFileName(id), QStringLiteral("photo.temp"));
        // A name only: the upload makes the file.
        QVERIFY(!QFileInfo::exists(photo));
        // photo.temp does not exist on disk yet. Another task is still moved to photo(1).temp,
        // because the name already recorded for the first one counts as taken.
        QCOMPARE(store()->resumeInfo(150, QStringLiteral("photo.jpg"), QStringLiteral("h1")), 0);
        QCOMPARE(store()->tempFileName(150), QStringLiteral("photo(1).temp"));

        append(photo, 1000);
        // The offset follows the size of the partial file: 1000 bytes were appended from outside
        // the store, without a call to addOffset.
        QCOMPARE(store()->resumeInfo(id, QStringLiteral("photo.jpg"), QStringLiteral("h1")), 1000);
        // The child starts with nothing in memory, so its answer of 1000 can come only from the
        // database and the file on disk.
        QCOMPARE(probe({kResumeProbe, QString::number(id), QStringLiteral("photo.jpg"), QStringLiteral("h1")}),
                 QStringLiteral("1000"));

        QVERIFY(QFile::remove(photo));
        // Losing the partial file resets the offset to 0 but keeps the task's temporary name.
        QCOMPARE(store()->resumeInfo(id, QStringLiteral("photo.jpg"), QStringLiteral("h1")), 0);
        QCOMPARE(store()->tempFileName(id), QStringLiteral("photo.temp"));
        QVERIFY(!QFileInfo::exists(photo));

        append(photo, 10);
        // The same task id now brings another name and hash, so the ten bytes of the old content
        // cannot be continued: the partial file is deleted and the task gets a new temporary name.
        QCOMPARE(store()->resumeInfo(id, QStringLiteral("clip.mp4"), QStringLiteral("h2")), 0);
        QVERIFY(!QFileInfo::exists(photo));
        QCOMPARE(store()->tempFileName(id), QStringLiteral("clip.temp"));
        QCOMPARE(store()->record(id).hash, QStringLiteral("h2"));

        append(downloadPath() + QStringLiteral("/clip.temp"), 10);
        QVERIFY(store()->deleteRecord(id));
        QCOMPARE(store()->tempFileName(id), QString());
        // A task id of 0 is how record reports that there is no such row.
        QCOMPARE(store()->record(id).taskId, quint64(0));
        QCOMPARE(store()->resumeInfo(id, QStringLiteral("clip.mp4"), QStringLiteral("h2")), 0);
        // Deleting the record left clip.temp on disk, so the name is still taken and the restarted
        // task gets the next one.
        QCOMPARE(store()->tempFileName(id), QStringLiteral("clip(1).temp"));
    }

    void recordOperations()
    {
        DownloadHistoryRecord record{102, QStringLiteral("a.bin"), QStringLiteral("h"), QStringLiteral("a.temp"), 0};
        QVERIFY(store()->insertRecord(record));
        // taskID is the primary key, so a second insert is refused; updateRecord is the way to
        // change the row.
        QVERIFY(!store()->insertRecord(record));
        record.hash = QStringLiteral("h3");
        QVERIFY(store()->updateRecord(record));
        QCOMPARE(store()->record(102).hash, QStringLiteral("h3"));
        // The row holds a.temp, yet no temporary name is returned: inserting and updating a row is
        // not enough, whereas the other tests get a name after calling resumeInfo for the task.
        QCOMPARE(store()->tempFileName(102), QString());

        QCOMPARE(store()->resumeInfo(103, QStringLiteral("b.bin"), QStringLiteral("h")), 0);
        // The row made by resumeInfo starts at 0 and the amounts add up: 7 + 5 = 12.
        store()->addOffset(103, 7);
        store()->addOffset(103, 5);
        QCOMPARE(store()->record(103).offset, 12);

        // An empty condition selects the whole table. Earlier tests left rows in it, so the count
        // is compared with its value before the deletion.
        const int rows = store()->queryRecords({}).size();
        store()->deleteRecords({{QStringLiteral("taskID"), QStringLiteral("102")}});
        QCOMPARE(store()->queryRecords({}).size(), rows - 1);
    }

    void namesStayInTheReceiveFolder_data()
    {
        QTest::addColumn<quint64>("taskId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tempName");
        // After the folders are dropped, .bashrc consists of an extension alone, so nothing
        // remains in front of .temp.
        QTest::newRow("parent folders") << quint64(201) << "../../.bashrc"
                                        << ".temp";
        QTest::newRow("absolute") << quint64(202) << "/etc/passwd"
                                  << "passwd.temp";
        // Nothing usable is left of "..", so the name falls back to "file".
        QTest::newRow("dot dot") << quint64(203) << ".."
                                 << "file.temp";
        QTest::newRow("newline") << quint64(204) << "a\nb"
                                 << "ab.temp";
    }

    void namesStayInTheReceiveFolder()
    {
        QFETCH(quint64, taskId);
        QFETCH(QString, name);
        QFETCH(QString, tempName);
        QVERIFY(writeFile(QDir::homePath() + QStringLiteral("/.bashrc"), "keep"));
        // The snapshot starts one level above the home folder, so that a name climbing out with
        // ".." would show up in it.
        const QString root = QDir::cleanPath(QDir::homePath() + QStringLiteral("/.."));
        // The store may write in these two folders, so changes there must not fail the comparison.
        const QStringList skipped{downloadPath(), dataFolderPath()};
        const QStringList before = snapshot(root, skipped);
        // Shows that the snapshot sees hidden files; 4 is the size of "keep". Without this check
        // the final comparison could pass by overlooking the file.
        QVERIFY(before.contains(QDir::homePath() + QStringLiteral("/.bashrc 4")));

        QCOMPARE(store()->resumeInfo(taskId, name, QStringLiteral("h")), 0);
        QCOMPARE(store()->tempFileName(taskId), tempName);
        QVERIFY(!QFileInfo::exists(downloadPath() + QLatin1Char('/') + tempName));
        QCOMPARE(snapshot(root, skipped), before);
    }

    void storedNameLeavingTheFolderIsIgnored_data()
    {
        QTest::addColumn<quint64>("taskId");
        QTest::addColumn<QString>("hash");
        // With an equal hash the store would try to resume from the named file; with a different
        // one it would discard it. Both paths have to leave the outside file alone.
        QTest::newRow("same hash") << quint64(211) << "h";
        QTest::newRow("other hash") << quint64(212) << "other";
    }

    void storedNameLeavingTheFolderIsIgnored()
    {
        QFETCH(quint64, taskId);
        QFETCH(QString, hash);
        const QString victim = QDir::homePath() + QStringLiteral("/victim");
        QVERIFY(writeFile(victim, "keep"));
        // The row is written behind the store's back, since resumeInfo itself records plain names.
        QVERIFY(!sqlite3(QStringLiteral("INSERT INTO DownloadHistoryTable VALUES('%1','doc.pdf','0','h','../victim');")
                             .arg(taskId))
                     .isNull());
        // Following the stored name would find the four bytes of the victim file, so an offset of
        // 0 shows that it was ignored.
        QCOMPARE(store()->resumeInfo(taskId, QStringLiteral("doc.pdf"), hash), 0);
        QVERIFY(isPlainFileName(store()->tempFileName(taskId)));
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
    }

    void twoThreadsWithOneNameGetTwoNames()
    {
        std::thread first([this] { store()->resumeInfo(301, QStringLiteral("same.bin"), QStringLiteral("h")); });
        std::thread second([this] { store()->resumeInfo(302, QStringLiteral("same.bin"), QStringLiteral("h")); });
        first.join();
        second.join();
        const QStringList names{store()->tempFileName(301), store()->tempFileName(302)};
        // Either thread may come first, so the names are compared as a set. Two equal names would
        // shrink it to one element.
        QCOMPARE(QSet<QString>(names.begin(), names.end()),
                 QSet<QString>({QStringLiteral("same.temp"), QStringLiteral("same(1).temp")}));
    }

    void notInitialisedWhenTheDataFolderIsAFile()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".local/share/vorlen"))));
        // A plain file sits where the data folder belongs, so the folder cannot be created and the
        // database has no place.
        QVERIFY(writeFile(home.filePath(QStringLiteral(".local/share/vorlen/vorlen-pairdesk")), "not a folder"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        QCOMPARE(probe({kInitProbe}, environment), QStringLiteral("isInit false, record default"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Test run and probes both pass through here before they touch the store, so they work under
    // the same application name.
    QCoreApplication::setApplicationName(QStringLiteral("pairdesk-daemon"));
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    // value returns an empty string when there is no such argument, so a normal test run passes
    // both probe checks and reaches qExec.
    if (arguments.value(1) == kResumeProbe) {
        out << DownloadHistoryInfo::instance()->resumeInfo(arguments.value(2).toULongLong(), arguments.value(3),
                                                           arguments.value(4))
            << '\n';
        return 0;
    }
    if (arguments.value(1) == kInitProbe) {
        DownloadHistoryInfo* store = DownloadHistoryInfo::instance();
        // Reading from a store that could not be initialised must still return, with each field at
        // its default.
        const DownloadHistoryRecord record = store->record(1);
        const bool isDefault = record.taskId == 0 && record.fileName.isEmpty() && record.hash.isEmpty() &&
                               record.tempFileName.isEmpty() && record.offset == 0;
        out << "isInit " << (store->isInit() ? "true" : "false") << ", record " << (isDefault ? "default" : "stored")
            << '\n';
        return 0;
    }
    TestDownloadHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadhistory.moc"
