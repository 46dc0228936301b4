// Phone names and the receive folders they must give, on the daemon's side and the plug-ins' alike.
#include "phonenametable.h"

#include <QtTest>

// Fills the current test's data table, each row pairing a raw name with the folder expected for
// it. The rows cover removed characters, the limits on length, and names that fall back to Phone.
void addPhoneNameRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");

    const QString x89(89, QLatin1Char('x'));
    const QString grinning = QStringLiteral("\U0001F600");
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("ab");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("ab");
    QTest::newRow("control character") << QStringLiteral("a\u0001b") << QStringLiteral("ab");
    // The explicit length of 3 keeps the NUL and the b after it in the name.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << QStringLiteral("ab");
    QTest::newRow("100 characters") << QString(100, QLatin1Char('x')) << QString(90, QLatin1Char('x'));
    // 89 units and a pair make 91: a cut at 90 would split the pair, so all of it goes. In the
    // next row 88 and 2 just fit.
    QTest::newRow("surrogate pair at the cut") << x89 + grinning << x89;
    QTest::newRow("surrogate pair kept") << QString(88, QLatin1Char('x')) + grinning
                                         << QString(88, QLatin1Char('x')) + grinning;
    // 90 characters of 3 bytes are 270 bytes in UTF-8; the expected 85 make 255.
    QTest::newRow("90 characters of 3 bytes") << QString(90, QChar(0x4E2D)) << QString(85, QChar(0x4E2D));
    QTest::newRow("two dots") << QStringLiteral("..") << QStringLiteral("Phone");
    QTest::newRow("one dot") << QStringLiteral(".") << QStringLiteral("Phone");
    QTest::newRow("only a slash") << QStringLiteral("/") << QStringLiteral("Phone");
    // Without the slash this is "..", so the check for dots has to come after the removal.
    QTest::newRow("dots around a slash") << QStringLiteral("./.") << QStringLiteral("Phone");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("Phone");
    QTest::newRow("leading dot") << QStringLiteral(".hidden") << QStringLiteral("_hidden");
    QTest::newRow("plain") << QStringLiteral("Anna's phone") << QStringLiteral("Anna's phone");
}
