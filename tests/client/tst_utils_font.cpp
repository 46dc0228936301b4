// Utils::getFont with no application font, a one-family font and the plug-ins' own faces as application fonts 0
// and 1; which face draws which character of the shared font.
#include "drawingfaces.h"
#include "utils.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QtTest>

// getFont's choice depends on which application fonts are loaded, so each test loads its own and
// cleanup() unloads them. The first test checks the family names chosen, the others what is really
// drawn.
class TestUtilsFont : public QObject
{
    Q_OBJECT

private slots:
    // Clearing the fonts lets the ids start at 0 again, which the comparisons with 0 after each
    // load rely on.
    void cleanup() { QFontDatabase::removeAllApplicationFonts(); }

    void familyOfApplicationFontZero_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<bool>("productFamily");
        QTest::newRow("no application font") << QString() << false;
        QTest::newRow("one family") << QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") << false;
        // "shared" is a marker for the test body, not a path: it selects Utils::addSharedFont() in
        // place of addApplicationFont().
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
        // families.at(2) is read further down, so the shared font must bring at least three
        // families.
        QVERIFY(!productFamily || families.size() > 2);

        // On Qt 5's weight scale 63 is DemiBold, between Normal at 50 and Bold at 75.
        const QFont chosen = Utils::getFont(14, QFont::Weight(63));

        if (productFamily) {
            // The Latin family comes from application font 1 and must lead, with the third family
            // of font 0 behind it for the characters it lacks.
            const QString latin = QFontDatabase::applicationFontFamilies(1).value(0);
            QVERIFY(!latin.isEmpty());
            QCOMPARE(chosen.family(), latin);
            QCOMPARE(chosen.families(), QStringList({latin, families.at(2)}));
        } else {
            // Without the shared font the family stays the application's default, even when a
            // one-family font is loaded as font 0. Size and weight are applied either way.
            QCOMPARE(chosen.family(), QFont().family());
            QCOMPARE(Utils::sharedFontFamilies(), QStringList());
        }
        QCOMPARE(chosen.pixelSize(), 14);
        QCOMPARE(chosen.weight(), 63);
    }

    // The Latin face draws Latin letters, digits and typographic punctuation (the CJK face draws U+2019 full
    // width); the CJK face draws what the Latin face lacks.
    void faceOfEachCharacter_data()
    {
        QTest::addColumn<QString>("text");
        // Index into sharedFontFamilies(): 0 is the Latin face, 1 the CJK face.
        QTest::addColumn<int>("face");
        QTest::newRow("apostrophe") << QStringLiteral("Mia\u2019s iPhone") << 0;
        QTest::newRow("digits") << QStringLiteral("2026 12:30") << 0;
        QTest::newRow("quotes and dash") << QStringLiteral("\u201cMy Phone\u201d \u2013 \u2026") << 0;
        QTest::newRow("chinese") << QStringLiteral("我的手机") << 1;
    }

    void faceOfEachCharacter()
    {
        QFETCH(QString, text);
        QFETCH(int, face);
        QCOMPARE(Utils::addSharedFont(), 0);
        const QStringList families = Utils::sharedFontFamilies();
        QCOMPARE(families.size(), 2);
        for (const int weight : {50, 63, 75}) {
            const QStringList faces = drawingFaces(Utils::getFont(14, QFont::Weight(weight)), text);
            // An empty list would let the loop below pass without comparing anything.
            QVERIFY(!faces.isEmpty());
            for (const QString& drawn : faces) {
                QCOMPARE(drawn, families.at(face));
            }
        }
    }

    void apostropheIsNotFullWidth()
    {
        QCOMPARE(Utils::addSharedFont(), 0);
        const QFontMetrics metrics(Utils::getFont(14, QFont::Weight(50)));
        // U+6211 is a full-width CJK character. If it advances 14 pixels, the apostrophe must stay
        // below 7; drawn by the CJK face at full width it would double to 28 and fail.
        QVERIFY2(metrics.horizontalAdvance(QChar(0x2019)) * 2 < metrics.horizontalAdvance(QChar(0x6211)),
                 "U+2019 drawn about as wide as a CJK character");
    }
};

QTEST_MAIN(TestUtilsFont)
#include "tst_utils_font.moc"
