// DesktopFile: localized names, flags, lists and the two readers; run once per locale (LC_ALL).
#include "applicationsfixture.h"
#include "desktopfile.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

// Checks DesktopFile by writing small desktop entries to disk and comparing what its getters
// return. Each entry goes to a new file in one temporary folder shared by the tests, and
// DesktopFile gets only the path. Most tests take their input from a matching _data method, whose
// columns they fetch by name and type. The localized name rows depend on the system locale of the
// process, so one run covers just the rows of its own locale.
class TestDesktopFile : public QObject
{
    Q_OBJECT

private:
    // The key lines land under a "[Desktop Entry]" header that writeEntry adds, so tests using
    // this helper cannot vary the group name.
    DesktopFile entryOf(const QStringList& keyLines)
    {
        return DesktopFile(ApplicationsFixture::writeEntry(m_dir.path(), nextName(), keyLines));
    }

    // Writes the text unchanged, header included, for tests that need an unusual group line.
    DesktopFile entryOfText(const QString& text)
    {
        const QString path = m_dir.filePath(nextName());
        ApplicationsFixture::writeFile(path, text);
        return DesktopFile(path);
    }

    // Counting up before use gives entry1.desktop first, and a test that makes several entries, as
    // fields() does, never overwrites an earlier one.
    QString nextName() { return QStringLiteral("entry%1.desktop").arg(++m_count); }

    QTemporaryDir m_dir;
    int m_count = 0;

private slots:
    void localizedName_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");

        const QString de = QStringLiteral("de_AT");
        QTest::newRow("de_AT: country name first")
            << de << QStringList{"Name=plain", "Name[de]=language", "Name[de_AT]=country"} << "country";
        QTest::newRow("de_AT: then the language")
            << de << QStringList{"Name=plain", "Name[de]=language", "Name[fr_FR]=other"} << "language";
        QTest::newRow("de_AT: then the plain name") << de << QStringList{"Name=plain", "Name[fr]=other"} << "plain";
        // An empty translation counts as missing: "Name[de_AT]=" is passed over and "Name[de]"
        // supplies the result.
        QTest::newRow("de_AT: an empty country name falls through")
            << de << QStringList{"Name=plain", "Name[de]=language", "Name[de_AT]="} << "language";
        QTest::newRow("de_AT: no name at all") << de << QStringList{"Exec=x"} << "";

        const QString c = QStringLiteral("C");
        QTest::newRow("C: the name under the whole locale name")
            << c << QStringList{"Name=plain", "Name[C]=c-name"} << "c-name";
        QTest::newRow("C: then the plain name") << c << QStringList{"Name=plain", "Name[de]=language"} << "plain";
    }

    void localizedName()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        // QSKIP leaves only the current row, so a de_AT process runs five rows and skips the two
        // for C. Under a third locale all seven are skipped and nothing is checked.
        if (QLocale::system().name() != locale) {
            QSKIP("a row of another locale");
        }
        QCOMPARE(entryOf(lines).getLocalName(), expected);
    }

    void displayName_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");
        // GenericName wins only when the vendor is exactly "vorlen"; the row with "Vorlen" shows
        // that the comparison heeds letter case.
        QTest::newRow("desktop's own with a generic name")
            << QStringList{"Name=Files", "GenericName=File Manager", "X-Vorlen-Vendor=vorlen"} << "File Manager";
        QTest::newRow("desktop's own without a generic name")
            << QStringList{"Name=Files", "X-Vorlen-Vendor=vorlen"} << "Files";
        QTest::newRow("vendor in another letter case")
            << QStringList{"Name=Files", "GenericName=File Manager", "X-Vorlen-Vendor=Vorlen"} << "Files";
        QTest::newRow("no vendor") << QStringList{"Name=Files", "GenericName=File Manager"} << "Files";
    }

    void displayName()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        QCOMPARE(entryOf(lines).getDisplayName(), expected);
    }

    void noShow_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("expected");
        // Unlike newRow, addRow takes a printf-style format, which lets each value appear in its
        // row's name.
        for (const char* yes : {"true", "TRUE", "1", "yes"}) {
            QTest::addRow("NoDisplay=%s", yes) << QStringList{QStringLiteral("NoDisplay=") + yes} << true;
        }
        // An empty value counts as false, just like an absent key.
        for (const char* no : {"0", "false", "False", ""}) {
            QTest::addRow("NoDisplay=%s", no) << QStringList{QStringLiteral("NoDisplay=") + no} << false;
        }
        QTest::newRow("Hidden alone") << QStringList{"Hidden=true"} << true;
        // Either flag is enough to hide the entry; an explicit "Hidden=false" does not cancel
        // "NoDisplay=true".
        QTest::newRow("Hidden false, NoDisplay true") << QStringList{"Hidden=false", "NoDisplay=true"} << true;
        QTest::newRow("neither") << QStringList{"Name=a"} << false;
    }

    void noShow()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, expected);
        QCOMPARE(entryOf(lines).getNoShow(), expected);
    }

    void lists_data()
    {
        QTest::addColumn<QString>("mimeTypeLine");
        QTest::addColumn<QStringList>("mimeTypes");
        QTest::addColumn<QString>("categoriesLine");
        QTest::addColumn<QStringList>("categories");
        // "a/b; c/d;" splits at the semicolons into "a/b", "c/d" and an empty piece after the last
        // one. Spaces vanish even inside a category, so "Text Editor" becomes "TextEditor".
        QTest::newRow("trailing separators keep an empty last piece")
            << "MimeType=a/b; c/d;" << QStringList{"a/b", "c/d", ""} << "Categories=Utility; Text Editor;"
            << QStringList{"Utility", "TextEditor", ""};
        QTest::newRow("no trailing separator")
            << "MimeType=a/b" << QStringList{"a/b"} << "Categories=Utility" << QStringList{"Utility"};
        QTest::newRow("absent keys") << "X-Other=1" << QStringList{} << "X-Another=1" << QStringList{};
        // A blank value gives an empty list, not a list holding one empty string.
        QTest::newRow("blank values") << "MimeType= " << QStringList{} << "Categories=" << QStringList{};
        // The two lists differ here: the MIME types keep the empty piece before a leading
        // separator, while the categories drop it.
        QTest::newRow("leading separator")
            << "MimeType=;a/b" << QStringList{"", "a/b"} << "Categories=;Utility" << QStringList{"Utility"};
    }

    void lists()
    {
        QFETCH(QString, mimeTypeLine);
        QFETCH(QStringList, mimeTypes);
        QFETCH(QString, categoriesLine);
        QFETCH(QStringList, categories);
        // Both lines go into the same entry, so each row also shows that the two keys are read
        // independently.
        const DesktopFile entry = entryOf({mimeTypeLine, categoriesLine});
        QCOMPARE(entry.getMimeType(), mimeTypes);
        QCOMPARE(entry.getCategories(), categories);
    }

    void fields()
    {
        const DesktopFile entry = entryOf({"Name=Shell", "Exec=sh -c 'a,b' %f", "Icon=/usr/share/icons/x.png",
                                           "X-Vorlen-AppID=shell", "X-Vorlen-Vendor=vorlen"});
        // The INI reader alone would split this line at its comma.
        QCOMPARE(entry.getExec(), QStringLiteral("sh -c 'a,b' %f"));
        QCOMPARE(entry.getIcon(), QStringLiteral("/usr/share/icons/x.png"));
        // The entry has no Type line, so this is the default for a readable file; the "Type=Link"
        // entry below shows that an explicit value replaces it.
        QCOMPARE(entry.getType(), QStringLiteral("Application"));
        QCOMPARE(entry.getVorlenId(), QStringLiteral("shell"));
        QCOMPARE(entry.getVorlenVendor(), QStringLiteral("vorlen"));
        QCOMPARE(entryOf({"Type=Link"}).getType(), QStringLiteral("Link"));
        // The fixture writes UTF-8, so this fails if the reader decodes the file in another
        // encoding.
        QCOMPARE(entryOf({"Name=Éditeur 文本"}).getLocalName(), QStringLiteral("Éditeur 文本"));
    }

    void missingFileLeavesEveryFieldEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty path") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/app.desktop");
    }

    void missingFileLeavesEveryFieldEmpty()
    {
        QFETCH(QString, path);
        const DesktopFile entry(path);
        // The path is kept as given even when nothing could be read from it.
        QCOMPARE(entry.getFileName(), path);
        // The "Application" default does not apply here, which tells an unreadable file from one
        // that merely lacks a Type line. QString comparison treats null and empty as equal, so
        // either would pass.
        QCOMPARE(entry.getType(), QString());
        QCOMPARE(entry.getDisplayName(), QString());
        QCOMPARE(entry.getExec(), QString());
        QVERIFY(entry.getMimeType().isEmpty());
        QVERIFY(entry.getCategories().isEmpty());
        QVERIFY(!entry.getNoShow());
    }

    void iniReaderIsTheFallback()
    {
        // Qt's INI reader decodes "%20" in the header; the line reader does not see this group at all.
        const DesktopFile entry = entryOfText(QStringLiteral("[Desktop%20Entry]\nName=Fallback\nExec=run\n"
                                                             "Type=Service\nNoDisplay=true\nX-Vorlen-AppID=x\n"));
        // Name, Exec and Type do arrive through the fallback; "Service" differs from the default
        // type, so it must have come from the file.
        QCOMPARE(entry.getLocalName(), QStringLiteral("Fallback"));
        QCOMPARE(entry.getExec(), QStringLiteral("run"));
        QCOMPARE(entry.getType(), QStringLiteral("Service"));
        // Flags and the desktop's own keys come from the line reader only.
        QVERIFY(!entry.getNoShow());
        // The text holds "NoDisplay=true" and "X-Vorlen-AppID=x", yet both getters answer as if
        // the keys were absent.
        QCOMPARE(entry.getVorlenId(), QString());
    }

    void pureFileName()
    {
        // Only the folders and the suffix go, and the inner dots of "org.example.Editor" stay. The
        // name is derived from the path alone, so these files need not exist.
        QCOMPARE(DesktopFile(QStringLiteral("/apps/sub/org.example.Editor.desktop")).getPureFileName(),
                 QStringLiteral("org.example.Editor"));
        // A doubled suffix is removed completely, leaving "a" and not "a.desktop".
        QCOMPARE(DesktopFile(QStringLiteral("/apps/a.desktop.desktop")).getPureFileName(), QStringLiteral("a"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestDesktopFile)
#include "tst_openwith_desktopfile.moc"
