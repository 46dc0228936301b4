// Utils::getFont with no application font, a one-family font and the plug-ins' own font as application font 0.
#include "utils.h"

#include <QFontDatabase>
#include <QtTest>

class TestUtilsFont : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QFontDatabase::removeAllApplicationFonts(); }

    void familyOfApplicationFontZero_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<bool>("productFamily");
        QTest::newRow("no application font") << QString() << false;
        QTest::newRow("one family") << QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") << false;
        QTest::newRow("shared font") << QStringLiteral("shared") << true;
    }

    void familyOfApplicationFontZero()
    {
        QFETCH(QString, font);
        QFETCH(bool, productFamily);
        if (font == QLatin1String("shared")) {
            QCOMPARE(Utils::addSharedFont(), 0);
        } else if (!font.isEmpty()) {
            QCOMPARE(QFontDatabase::addApplicationFont(font), 0);
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(0);
        QVERIFY(!productFamily || families.size() > 2);

        const QFont chosen = Utils::getFont(14, QFont::Weight(63));

        QCOMPARE(chosen.family(), productFamily ? families.at(2) : QFont().family());
        QCOMPARE(chosen.pixelSize(), 14);
        QCOMPARE(chosen.weight(), 63);
    }
};

QTEST_MAIN(TestUtilsFont)
#include "tst_utils_font.moc"
