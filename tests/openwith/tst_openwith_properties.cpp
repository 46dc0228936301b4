// Properties: the line rules of one group, and writing a group back; run under the C locale.
#include "properties.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Values = QMap<QString, QString>;
// Lets a QVariant carry the map, which the test table's columns and QFETCH need. The alias is
// needed as well: the comma in the map's own type would split the macro's argument in two.
Q_DECLARE_METATYPE(Values)

class TestProperties : public QObject
{
    Q_OBJECT

private:
    // Each call overwrites the same file, so a test has one entry at a time and must read it
    // before writing the next. A failed or short write gives an empty path.
    QString write(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("entry.desktop"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
            return QString();
        }
        return path;
    }

    // Copies the properties into a plain map, so that a comparison covers keys and values together
    // and an unexpected key fails it too.
    static Values valuesOf(const Properties& properties)
    {
        Values values;
        for (const QString& key : properties.getKeys()) {
            values.insert(key, properties.value(key).toString());
        }
        return values;
    }

    // The marker keeps a file that cannot be read from passing for an empty one.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;

private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("group");
        QTest::addColumn<Values>("expected");

        const QString entry = QStringLiteral("Desktop Entry");
        // The file is written but not named.
        QTest::newRow("empty file name") << QByteArray() << entry << Values{};
        QTest::newRow("blank and whitespace lines")
            << QByteArray("[Desktop Entry]\n\n \t \nName=a\n") << entry << Values{{"Name", "a"}};
        QTest::newRow("line without equals ignored")
            << QByteArray("[Desktop Entry]\njunk line\nName=a\n") << entry << Values{{"Name", "a"}};
        // Only the first equals sign divides: "a=b = c " gives the key "a" and the value "b = c",
        // with the space at the end trimmed.
        QTest::newRow("splits at the first equals")
            << QByteArray("[Desktop Entry]\na=b = c \n") << entry << Values{{"a", "b = c"}};
        QTest::newRow("leading equals gives the empty key")
            << QByteArray("[Desktop Entry]\n=x\n") << entry << Values{{"", "x"}};
        QTest::newRow("trailing equals gives the empty text")
            << QByteArray("[Desktop Entry]\nk=\n") << entry << Values{{"k", ""}};
        QTest::newRow("spaces inside the brackets do not match")
            << QByteArray("[ Desktop Entry ]\nName=a\n") << entry << Values{};
        QTest::newRow("doubled brackets match")
            << QByteArray("[[Desktop Entry]]\nName=a\n") << entry << Values{{"Name", "a"}};
        QTest::newRow("letter case differs") << QByteArray("[desktop entry]\nName=a\n") << entry << Values{};
        QTest::newRow("requested group is trimmed")
            << QByteArray("[Desktop Entry]\nName=a\n") << QStringLiteral(" Desktop Entry ") << Values{{"Name", "a"}};
        // A header that holds an equals sign opens its group and is then read as a line of it:
        // "[a=b]" splits into "[a" and "b]".
        QTest::newRow("header line is a key line too")
            << QByteArray("[a=b]\nk=v\n") << QStringLiteral("a=b") << Values{{"[a", "b]"}, {"k", "v"}};
        QTest::newRow("last duplicate wins")
            << QByteArray("[Desktop Entry]\nName=first\nName=second\n") << entry << Values{{"Name", "second"}};
        QTest::newRow("other groups left out")
            << QByteArray("Top=1\n[Desktop Entry]\nName=a\n[Desktop Action new]\nName=b\nExec=x\n") << entry
            << Values{{"Name", "a"}};
        QTest::newRow("group met twice is merged")
            << QByteArray("[Desktop Entry]\nName=a\n[Other]\nX=1\n[Desktop Entry]\nExec=e\n") << entry
            << Values{{"Exec", "e"}, {"Name", "a"}};
        // With no group asked for, headers do not limit anything, and "#c=d" is taken as a key
        // like the others.
        QTest::newRow("empty group takes every line") << QByteArray("Top=1\n[Desktop Entry]\nName=a\n#c=d\n")
                                                      << QString() << Values{{"#c", "d"}, {"Name", "a"}, {"Top", "1"}};
        QTest::newRow("utf-8 under the C locale") << QByteArray("[Desktop Entry]\nName=Éditeur 文本\n") << entry
                                                  << Values{{"Name", QStringLiteral("Éditeur 文本")}};
    }

    // A row without content stands for the empty file name. A readable entry is written all the
    // same, so a result other than the empty map would mean that a file was read without being
    // named.
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, group);
        QFETCH(Values, expected);

        const QString path = write(content.isEmpty() ? QByteArray("[Desktop Entry]\nName=a\n") : content);
        Properties properties(content.isEmpty() ? QString() : path, group);
        QCOMPARE(valuesOf(properties), expected);
    }

    // A load that fails returns false and leaves the earlier values in place instead of clearing
    // them.
    void missingFileKeepsTheMap()
    {
        Properties properties(write("[Desktop Entry]\nName=a\n"), QStringLiteral("Desktop Entry"));
        QVERIFY(!properties.load(m_dir.filePath(QStringLiteral("missing.desktop")), QStringLiteral("Desktop Entry")));
        QCOMPARE(valuesOf(properties), (Values{{"Name", "a"}}));
    }

    // The keys come sorted, not in the order of the file. The saving test relies on this: it sets
    // Name before Exec and expects Exec to be written first.
    void keysInAscendingOrder()
    {
        const Properties properties(write("[Desktop Entry]\nName=n\nIcon=i\nExec=e\n"),
                                    QStringLiteral("Desktop Entry"));
        QCOMPARE(properties.getKeys(), (QStringList{"Exec", "Icon", "Name"}));
    }

    void saveWritesOneGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("with a header") << QStringLiteral("Desktop Entry")
                                       << QByteArray("[Desktop Entry]\nExec=/usr/bin/ed\nName=Éditeur 文本\n");
        QTest::newRow("empty group, no header") << QString() << QByteArray("Exec=/usr/bin/ed\nName=Éditeur 文本\n");
    }

    // Saving replaces the whole file, so the [Other] group written beforehand must be gone.
    // Reading the result back with the same group must give the same map, which also covers text
    // beyond ASCII.
    void saveWritesOneGroup()
    {
        QFETCH(QString, group);
        QFETCH(QByteArray, expected);
        const QString path = write("[Other]\nOld=1\n");

        Properties properties;
        properties.set(QStringLiteral("Name"), QStringLiteral("Éditeur 文本"));
        properties.set(QStringLiteral("Exec"), QStringLiteral("/usr/bin/ed"));
        QVERIFY(properties.save(path, group));
        QCOMPARE(contentOf(path), expected);

        const Properties reread(path, group);
        QCOMPARE(valuesOf(reread), valuesOf(properties));
    }

    // Written as it is, a line break would end the line early: the value "a", line feed, "Exec=x"
    // would come back as two keys, Name and Exec.
    void saveRefusesLineBreaks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed in a value") << QStringLiteral("Name") << QStringLiteral("a\nExec=x");
        QTest::newRow("carriage return in a value") << QStringLiteral("Name") << QStringLiteral("a\rExec=x");
        QTest::newRow("NUL in a value") << QStringLiteral("Name") << QStringLiteral("a") + QChar(0) + "b";
        QTest::newRow("line feed in a key") << QStringLiteral("Name\nExec") << QStringLiteral("x");
    }

    // One bad pair refuses the whole save, although Exec is fine. The old content must survive, so
    // the check has to come before the file is truncated.
    void saveRefusesLineBreaks()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before("[Desktop Entry]\nName=kept\n");
        const QString path = write(before);

        Properties properties;
        properties.set(QStringLiteral("Exec"), QStringLiteral("/usr/bin/ed"));
        properties.set(key, value);
        QVERIFY(!properties.save(path, QStringLiteral("Desktop Entry")));
        QCOMPARE(contentOf(path), before);
    }

    // The folders on the way do not exist, and save() must report the failure instead of making
    // them.
    void saveFailsOnUnwritablePath()
    {
        Properties properties;
        properties.set(QStringLiteral("Name"), QStringLiteral("a"));
        QVERIFY(!properties.save(m_dir.filePath(QStringLiteral("no/such/folder/entry.desktop")), QString()));
    }

    // Changing a copy must not show in the original, and a key that is not set gives the caller's
    // default.
    void copiesAreIndependent()
    {
        Properties original;
        original.set(QStringLiteral("Name"), QStringLiteral("a"));
        Properties copy = original;
        copy.set(QStringLiteral("Name"), QStringLiteral("b"));
        QCOMPARE(original.value(QStringLiteral("Name")).toString(), QStringLiteral("a"));
        QCOMPARE(copy.value(QStringLiteral("Missing"), QStringLiteral("default")).toString(),
                 QStringLiteral("default"));
    }
};

QTEST_GUILESS_MAIN(TestProperties)
#include "tst_openwith_properties.moc"
