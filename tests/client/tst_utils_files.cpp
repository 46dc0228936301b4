// Utils::getFiles over a fixture tree with hidden, system and linked entries, links back up included.
#include "fixturefiles.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

} // namespace

// One tree is built for all tests, and none of them adds or removes entries in it. Expected paths
// are written relative to its root and made absolute by path().
class TestUtilsFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The hidden file and the file in the hidden folder must stay out of the listing. c.txt
        // lies outside the tree and is reached through the link ext.
        for (const char* file : {"tree/a.txt", "tree/.hidden", "tree/sub/b.txt", "tree/sub/.git/x", "outside/c.txt"}) {
            QVERIFY(writeFile(path(QLatin1String(file)), "x"));
        }
        // A fifo is neither a regular file nor a folder, so it must not be listed.
        QCOMPARE(mkfifo(QFile::encodeName(path(QStringLiteral("tree/fifo"))).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("nowhere"), path(QStringLiteral("tree/broken"))));
        // This link leads from tree/sub back to tree. A walk that followed it without remembering
        // visited folders would go round in circles or list a.txt again.
        QVERIFY(QFile::link(QStringLiteral(".."), path(QStringLiteral("tree/sub/up"))));
        QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("tree/ext"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("empty"))));
    }

    void filesBelowTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("expected");
        // The file behind ext is expected under the link's path, not as outside/c.txt.
        QTest::newRow("tree") << QStringLiteral("tree")
                              << QStringList{QStringLiteral("tree/a.txt"), QStringLiteral("tree/sub/b.txt"),
                                             QStringLiteral("tree/ext/c.txt")};
        QTest::newRow("linked folder") << QStringLiteral("tree/ext") << QStringList{QStringLiteral("tree/ext/c.txt")};
        QTest::newRow("empty folder") << QStringLiteral("empty") << QStringList();
        QTest::newRow("missing folder") << QStringLiteral("missing") << QStringList();
    }

    void filesBelowTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        QSet<QString> expectedPaths;
        for (const QString& file : expected) {
            expectedPaths.insert(path(file));
        }

        const QStringList files = Utils::getFiles(path(folder));

        // Sets make the comparison independent of the listing order. They would also hide
        // duplicates, hence the size check against the original list first.
        const QSet<QString> listed(files.cbegin(), files.cend());
        QCOMPARE(listed.size(), files.size());
        QCOMPARE(listed, expectedPaths);
    }

    void emptyPathListsNothing()
    {
        // The current folder is one that holds files, so an empty path taken to mean "here" would
        // return a.txt and fail the test.
        QVERIFY(QDir::setCurrent(path(QStringLiteral("tree"))));
        QCOMPARE(Utils::getFiles(QString()), QStringList());
    }

private:
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    // Removes the whole tree when the test object is destroyed.
    QTemporaryDir m_root;
};

QTEST_GUILESS_MAIN(TestUtilsFiles)
#include "tst_utils_files.moc"
