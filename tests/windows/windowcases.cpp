// WindowFixture: the files and pictures that the window cases show.
#include "windowcases.h"

#include "fixturefiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace WindowFixture {

const QString kPhoneName = QStringLiteral("Galaxy S23 Ultra of Alexandra Montgomery-Whitfield");
const QString kPeerName = QStringLiteral("Office workstation (3rd floor, east wing)");
// Phones' default names carry a typographic apostrophe.
const QString kApostropheName = QStringLiteral("Mia\u2019s iPhone 15 Pro Max");
const QString kArabicName = QStringLiteral("هاتف مريم عبد الرحمن الشخصي الجديد للعمل والسفر");
const QString kLongFileName = QStringLiteral("quarterly_report_of_the_regional_sales_teams_2026_final.pdf");
// The two fills differ by at least 10 in every channel (green 130 against 120), beyond the
// tolerance of 6 in standInPicture(), so neither picture can pass for the other.
const QColor kPictureColour(70, 130, 180);
const QColor kThumbnailColour(200, 120, 40);

QString folder()
{
    return QDir::homePath() + QStringLiteral("/window-texts");
}

QString file(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    // A file already there is kept as it is, so cases that pass the same name share one file.
    if (!QFile::exists(path)) {
        writeFile(path, QByteArray("fixture"));
    }
    return path;
}

QString picture(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    if (!QFile::exists(path)) {
        // QImage::save() creates no folders, and this may be the first fixture written.
        QDir().mkpath(folder());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(kPictureColour);
        // Without a format argument the suffix of name picks the encoder, so name needs one that
        // Qt can write.
        image.save(path);
    }
    return path;
}

QString pngBase64()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(kThumbnailColour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(data.toBase64());
}

QStringList pluginTranslations(const QLocale& locale)
{
    QStringList names{QStringLiteral("pairdesk_en"), QStringLiteral("pairdesk-plugin_en")};
    if (locale.language() == QLocale::Chinese) {
        // Qt asks the translator installed last first, so the Chinese names must follow the
        // English ones, which then serve only texts that the Chinese lack.
        names << QStringLiteral("pairdesk_zh_CN") << QStringLiteral("pairdesk-plugin_zh_CN");
    }
    return names;
}

} // namespace WindowFixture
