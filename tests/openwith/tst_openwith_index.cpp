// PhoneMimesAppsManager: the build over fixture folders and the recommendations drawn from it.
#include "applicationsfixture.h"
#include "logcapture.h"
#include "phonemimesappsmanager.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QtTest>

// Builds the static index of PhoneMimesAppsManager from desktop entries written into fixture
// folders, then checks its tables and the recommendations drawn from them. A test that looks at
// the index writes its files first, calls initMimeTypeApps() on its own thread, directly or
// through rebuiltRecommendations(), and only then reads. The folders are emptied after each test
// function, but the static tables keep the last build, so a test that reads before rebuilding
// would see its predecessor's entries.
class TestIndex : public QObject
{
    Q_OBJECT

private:
    // Looks up the index as it stands, without a rebuild, so a test can change files after the
    // build and see what the lookup alone makes of it. A name the MIME database does not know
    // gives an invalid type.
    static QStringList recommended(const QString& typeName)
    {
        return PhoneMimesAppsManager::getRecommendedAppsByQio(QMimeDatabase().mimeTypeForName(typeName));
    }

    // Rebuilds first, so that entries written or removed since the last build count.
    static QStringList rebuiltRecommendations(const QString& typeName)
    {
        PhoneMimesAppsManager::initMimeTypeApps();
        return recommended(typeName);
    }

    // Returns the full path of the written entry, which is the form in which the index and the
    // recommendations name it. The MIME types are passed as the raw list of the entry, so a test
    // decides itself about the closing semicolon.
    QString entry(int folder, const QString& fileName, const QString& name, const QString& exec,
                  const QString& mimeTypes)
    {
        return ApplicationsFixture::writeEntry(m_fixture.folder(folder), fileName,
                                               ApplicationsFixture::application(name, exec, mimeTypes));
    }

    // Waits until the clock moves on, so that the next file gets a later birth time where files have one.
    static void nextBirthTime() { QTest::qWait(20); }

    // One set of folders serves all the test functions, as QTest runs them on a single object.
    // Folder 0 comes before folder 1 in the walk.
    ApplicationsFixture m_fixture{3};

private slots:
    void initTestCase()
    {
        // A type of our own, known to the MIME database before its first use.
        QVERIFY(ApplicationsFixture::writeFile(
            QDir::homePath() + "/.local/share/mime/packages/pairdesk-test.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-proto\"><comment>Test protocol</comment></mime-type>\n"
            "</mime-info>\n"));
        // No watcher rebuild may land while a test function runs.
        m_fixture.useSettings(3600 * 1000);
        // Made only after useSettings(), so that the singleton starts out with the fixture's
        // locations and the rebuild delay of 3600 * 1000 ms, one hour.
        PhoneMimesAppsManager::instance();
    }

    // Runs after each test function, a failed one too. The folders are made anew because
    // walkOfTheFolders() removes one of them, and the two list files go because their types would
    // leak into the next build.
    void cleanup()
    {
        for (const QString& folder : m_fixture.folders()) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        QFile::remove(m_fixture.mimeInfoCachePath());
        QFile::remove(m_fixture.groupListPath());
    }

    // Both entries have the same name but different commands, so neither counts as a duplicate and
    // only their order is in question.
    void differentCommandsOlderFirst()
    {
        // Created in the opposite order of their names: birth time decides where files have one.
        const QString older =
            entry(1, QStringLiteral("zz-older.desktop"), "Proto", "proto-old %f", "application/x-proto;");
        nextBirthTime();
        const QString newer =
            entry(0, QStringLiteral("aa-newer.desktop"), "Proto", "proto-new %f", "application/x-proto;");
        // Without birth times the order falls back to the path, and then the entry in folder 0
        // comes before the one in folder 1, the reverse of the order by age.
        const bool bornKnown = QFileInfo(older).birthTime().isValid() && QFileInfo(newer).birthTime().isValid();

        QCOMPARE(rebuiltRecommendations("application/x-proto"),
                 bornKnown ? (QStringList{older, newer}) : (QStringList{newer, older}));
    }

    // All three share the command "edit %f". The second also shares the name and is dropped; the
    // third has a name of its own and stays. The entry kept from the equal pair is the first by
    // age and by path alike, so the result holds with or without birth times.
    void sameCommandAndNameListedOnce()
    {
        const QString system = entry(0, QStringLiteral("a-editor.desktop"), "Editor", "edit %f", "text/plain;");
        nextBirthTime();
        entry(2, QStringLiteral("b-editor.desktop"), "Editor", "edit %f", "text/plain;");
        nextBirthTime();
        const QString renamed = entry(2, QStringLiteral("c-editor.desktop"), "My Editor", "edit %f", "text/plain;");

        QCOMPARE(rebuiltRecommendations("text/plain"), (QStringList{system, renamed}));
    }

    // text/x-csrc inherits from text/plain. While only a text/plain entry exists, the lookup
    // climbs to it; once an entry declares text/x-csrc itself, the lookup stops there and the
    // text/plain entry is no longer offered.
    void closestLevelOfTheAncestry()
    {
        const QString plain = entry(0, QStringLiteral("plain.desktop"), "Plain", "plain %f", "text/plain;");
        QCOMPARE(rebuiltRecommendations("text/x-csrc"), QStringList{plain});

        const QString source = entry(0, QStringLiteral("source.desktop"), "Source", "src %f", "text/x-csrc;");
        QCOMPARE(rebuiltRecommendations("text/x-csrc"), QStringList{source});
        // Uses the index of the build just above: the entries for text types must not turn up for
        // a type outside their ancestry.
        QCOMPARE(recommended("application/x-zerosize"), QStringList{});
    }

    // The entry declares application/x-pdf, an alias, while the question is asked with the
    // canonical name application/pdf.
    void foundThroughAnAlias()
    {
        const QString reader = entry(0, QStringLiteral("reader.desktop"), "Reader", "read %f", "application/x-pdf;");
        QCOMPARE(rebuiltRecommendations("application/pdf"), QStringList{reader});
    }

    void unknownTypeHasNone()
    {
        // A list of a lone semicolon holds only empty items, which must not become an empty key in
        // the index.
        entry(0, QStringLiteral("any.desktop"), "Any", "any %f", ";");
        // This entry would be recommended if the lookup for the unknown type went on to its
        // parent.
        entry(0, QStringLiteral("stream.desktop"), "Stream", "stream %f", "application/octet-stream;");
        PhoneMimesAppsManager::initMimeTypeApps();
        QVERIFY(!PhoneMimesAppsManager::MimeApps.contains(QString()));
        // Qt gives even an unknown type the parent application/octet-stream; the unknown type stays alone.
        QCOMPARE(PhoneMimesAppsManager::getRecommendedAppsByQio(QMimeType()), QStringList{});
    }

    // The list is matched by file name, so the types under [viewer.desktop] go to the viewer in
    // folder 0 and to the one in folder 2. Of two MimeType lines in a group only the first counts,
    // which leaves application/x-second out, and the line ahead of the first header belongs to no
    // group and is dropped.
    void groupListGivesExtraTypes()
    {
        ApplicationsFixture::writeFile(m_fixture.groupListPath(), "MimeType=application/x-stray;\n"
                                                                  "[viewer.desktop]\n"
                                                                  "MimeType=application/x-first;image/x-first\n"
                                                                  "MimeType=application/x-second;\n"
                                                                  "[other.desktop]\n"
                                                                  "X=application/x-other;\n");
        const QString system = entry(0, QStringLiteral("viewer.desktop"), "Viewer", "view %f", "");
        const QString local = entry(2, QStringLiteral("viewer.desktop"), "Local Viewer", "view2 %f", "");
        PhoneMimesAppsManager::initMimeTypeApps();

        const auto& mimeApps = PhoneMimesAppsManager::MimeApps;
        QCOMPARE(mimeApps.value("application/x-first").size(), 2);
        QVERIFY(mimeApps.value("application/x-first").contains(system));
        QVERIFY(mimeApps.value("application/x-first").contains(local));
        QCOMPARE(mimeApps.value("image/x-first").size(), 2);
        QVERIFY(!mimeApps.contains("application/x-second"));
        QVERIFY(!mimeApps.contains("application/x-stray"));
        // The split keeps empty items: "application/x-first;image/x-first" has no closing
        // semicolon and gives two types, while "application/x-other;" gives one type and an empty
        // string.
        QCOMPARE(PhoneMimesAppsManager::QELU_MimeTypes.value("viewer.desktop"),
                 (QStringList{"application/x-first", "image/x-first"}));
        QCOMPARE(PhoneMimesAppsManager::QELU_MimeTypes.value("other.desktop"),
                 (QStringList{"application/x-other", ""}));
    }

    void deletedEntrySkippedAtEachLookup()
    {
        const QString gone = entry(0, QStringLiteral("a-gone.desktop"), "Gone", "gone %f", "application/x-proto;");
        nextBirthTime();
        const QString kept = entry(0, QStringLiteral("b-kept.desktop"), "Kept", "kept %f", "application/x-proto;");
        PhoneMimesAppsManager::initMimeTypeApps();
        // Removed after the build, so the index still names the file and the lookup has to notice
        // that it is gone.
        QVERIFY(QFile::remove(gone));

        LogCapture log;
        QCOMPARE(recommended("application/x-proto"), QStringList{kept});
        QCOMPARE(recommended("application/x-proto"), QStringList{kept});
        // Two lookups give two messages: the lookup skips the missing entry but leaves it in the
        // index, so it is met again. The quote in the filter closes the quoted path in the
        // message.
        QCOMPARE(log.lines().filter(gone + "\" not exist anymore").size(), 2);
    }

    // A rebuild must drop the type's key altogether, not leave it with an empty list, and drop the
    // parsed entry as well.
    void soleDeclarerRemovedThenRebuilt()
    {
        const QString only = entry(1, QStringLiteral("only.desktop"), "Only", "only %f", "application/x-only;");
        PhoneMimesAppsManager::initMimeTypeApps();
        QCOMPARE(PhoneMimesAppsManager::MimeApps.value("application/x-only"), QStringList{only});

        QVERIFY(QFile::remove(only));
        PhoneMimesAppsManager::initMimeTypeApps();
        QVERIFY(!PhoneMimesAppsManager::MimeApps.contains("application/x-only"));
        QVERIFY(!PhoneMimesAppsManager::DesktopObjs.contains(only));
    }

    // Subfolders are searched, hidden files and hidden folders are passed over, and the suffix
    // must be ".desktop" in lower case. That leaves top, nested and the linked file. An entry
    // without MIME types still counts as found.
    void walkOfTheFolders()
    {
        const QString top = entry(0, QStringLiteral("top.desktop"), "Top", "top", "text/plain;");
        const QString nested = entry(0, QStringLiteral("sub/nested.desktop"), "Nested", "nested", "");
        entry(0, QStringLiteral(".hidden.desktop"), "Hidden", "hidden", "text/plain;");
        entry(0, QStringLiteral(".private/inside.desktop"), "Inside", "inside", "text/plain;");
        entry(0, QStringLiteral("upper.DESKTOP"), "Upper", "upper", "text/plain;");
        entry(0, QStringLiteral("notes.txt"), "Notes", "notes", "text/plain;");
        // A linked folder is not followed; a linked file is an entry of its own.
        QVERIFY(QFile::link(m_fixture.folder(0) + "/sub", m_fixture.folder(1) + "/linked"));
        const QString linkedFile = m_fixture.folder(1) + "/alias.desktop";
        QVERIFY(QFile::link(top, linkedFile));
        // A configured folder that does not exist must not end the walk or spoil what the other
        // folders gave.
        QVERIFY(QDir(m_fixture.folder(2)).removeRecursively());

        PhoneMimesAppsManager::initMimeTypeApps();
        const QStringList found = PhoneMimesAppsManager::DesktopFiles;
        QCOMPARE(found.size(), 3);
        // The order inside one folder is left open, hence the sets; the order of the folders is
        // not, so the link in folder 1 comes last.
        QCOMPARE((QSet<QString>{found.at(0), found.at(1)}), (QSet<QString>{top, nested}));
        QCOMPARE(found.at(2), linkedFile);
        // Keys come sorted by path, so "sub/nested.desktop" precedes "top.desktop" whatever order
        // the walk met them in.
        QCOMPARE(PhoneMimesAppsManager::DesktopObjs.keys(), (QStringList{nested, top, linkedFile}));
        QCOMPARE(PhoneMimesAppsManager::DesktopObjs.value(nested).getLocalName(), QStringLiteral("Nested"));
        // The entry and its link have the same name and command, yet both are listed: duplicates
        // are dropped when recommendations are drawn, not in the index.
        QCOMPARE(PhoneMimesAppsManager::MimeApps.value("text/plain").size(), 2);
        QCOMPARE(PhoneMimesAppsManager::getDesktopFiles(), found);
    }

    // The cache names entries by file name, and the categories hold them by full path.
    // "missing.desktop" has no file in the folders and so adds nothing to the video apps;
    // application/pdf adds nothing to any of the four categories checked.
    void mimeInfoCacheFillsTheCategories()
    {
        const QString root = m_fixture.folder(0);
        const QString player = entry(0, QStringLiteral("player.desktop"), "Player", "play", "");
        const QString viewer = entry(0, QStringLiteral("viewer.desktop"), "Viewer", "view", "");
        ApplicationsFixture::writeFile(m_fixture.mimeInfoCachePath(), "[MIME Cache]\n"
                                                                      "audio/ogg=player.desktop;\n"
                                                                      "video/mp4=player.desktop;missing.desktop;\n"
                                                                      "image/png=viewer.desktop\n"
                                                                      "application/pdf=viewer.desktop;\n");
        PhoneMimesAppsManager::initMimeTypeApps();
        QCOMPARE(PhoneMimesAppsManager::AudioMimeApps.keys(), QStringList{player});
        QCOMPARE(PhoneMimesAppsManager::VideoMimeApps.keys(), QStringList{player});
        QCOMPARE(PhoneMimesAppsManager::ImageMimeApps.keys(), QStringList{viewer});
        QVERIFY(PhoneMimesAppsManager::TextMimeApps.isEmpty());
        QCOMPARE(PhoneMimesAppsManager::getMimeInfoCacheFileRootPath(), root);
    }

    // A missing cache costs only the categories: the build logs it and still fills the index from
    // the entries themselves.
    void noMimeInfoCacheStillFillsTheIndex()
    {
        const QString plain = entry(0, QStringLiteral("plain.desktop"), "Plain", "plain", "text/plain;");
        LogCapture log;
        PhoneMimesAppsManager::initMimeTypeApps();
        QVERIFY(log.contains("failed to read mime info cache file:"));
        QCOMPARE(PhoneMimesAppsManager::MimeApps.value("text/plain"), QStringList{plain});
        QVERIFY(PhoneMimesAppsManager::DesktopObjs.contains(plain));
        QVERIFY(PhoneMimesAppsManager::AudioMimeApps.isEmpty());
    }

    // Files written back to back may share a birth time. The paths app0 to app7 ascend in the
    // order of writing, so one order is expected whether times differ or tie, and the repeated
    // builds would show an order that wavers.
    void equalBirthTimesKeepOneOrder()
    {
        QStringList paths;
        for (int i = 0; i < 8; ++i) {
            paths.append(entry(0, QStringLiteral("app%1.desktop").arg(i), QStringLiteral("App %1").arg(i),
                               QStringLiteral("app%1").arg(i), "application/x-many;"));
        }
        for (int run = 0; run < 20; ++run) {
            PhoneMimesAppsManager::initMimeTypeApps();
            QCOMPARE(PhoneMimesAppsManager::MimeApps.value("application/x-many"), paths);
        }
    }

    // Paths under a folder that does not exist stand for files without a birth time, the home
    // folder for one that has it.
    void birthTimeOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("less");
        const QString none = QStringLiteral("/nonexistent/");
        QTest::newRow("no birth time: by path") << none + "a" << none + "b" << true;
        // A file must not come before itself: sorting needs a strict order, and a true here would
        // break it.
        QTest::newRow("no birth time: same path") << none + "a" << none + "a" << false;
        QTest::newRow("with one before without one") << QDir::homePath() << none + "a" << true;
        QTest::newRow("without one after with one") << none + "a" << QDir::homePath() << false;
    }

    void birthTimeOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, less);
        if (!QFileInfo(QDir::homePath()).birthTime().isValid()) {
            QSKIP("this file system reports no birth time");
        }
        QCOMPARE(PhoneMimesAppsManager::lessByDateTime(QFileInfo(first), QFileInfo(second)), less);
    }

    // The expected names are MIME type names, found from the file name alone; a name that matches
    // no pattern gives an empty string, not a general fallback type.
    void iconNameByFileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known pattern") << "report.pdf"
                                       << "application/pdf";
        QTest::newRow("pattern only, no content read") << "/nonexistent/photo.png"
                                                       << "image/png";
        QTest::newRow("no pattern") << "data.zzqq"
                                    << "";
    }

    void iconNameByFileName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QCOMPARE(PhoneMimesAppsManager::getIconName(fileName), expected);
    }

    // The fixture's settings decide the first three locations, while the last stays empty.
    void fixedLocationsFromTheSettings()
    {
        QCOMPARE(PhoneMimesAppsManager::getApplicationsFolders(), m_fixture.folders());
        QCOMPARE(PhoneMimesAppsManager::getMimeInfoCacheFilePath(), m_fixture.mimeInfoCachePath());
        QCOMPARE(PhoneMimesAppsManager::getQELUMimeTypeFile(), m_fixture.groupListPath());
        QCOMPARE(PhoneMimesAppsManager::getMimeAppsCacheFile(), QString());
    }
};

QTEST_GUILESS_MAIN(TestIndex)
#include "tst_openwith_index.moc"
