// listFilesRecursively: folders first, case-sensitive names, no hidden entries, no links, no folders listed.
#include "utils/filelisting.h"

#include <QTemporaryDir>
#include <QtTest>

class TestFileListing : public QObject
{
    Q_OBJECT

private slots:
    void folderWalk()
    {
        QTemporaryDir root;
        const QDir folder(root.path());
        for (const char* name : {"one.txt", "B.txt", "two/three.txt", ".four", ".hidden/five.txt"}) {
            const QString path = folder.filePath(QLatin1String(name));
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(folder.mkdir(QStringLiteral("empty")));
        QVERIFY(QFile::link(QStringLiteral("/etc"), folder.filePath(QStringLiteral("link"))));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("one.txt")), folder.filePath(QStringLiteral("a-link"))));

        QCOMPARE(listFilesRecursively(root.path()),
                 QStringList({folder.filePath(QStringLiteral("two/three.txt")),
                              folder.filePath(QStringLiteral("B.txt")), folder.filePath(QStringLiteral("one.txt"))}));
    }

    void pathThatIsNoFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << QStringLiteral("/etc/hostname");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/x");
    }

    void pathThatIsNoFolder()
    {
        QFETCH(QString, path);
        QCOMPARE(listFilesRecursively(path), QStringList{path});
    }
};

QTEST_GUILESS_MAIN(TestFileListing)
#include "tst_filelisting.moc"
