// DesktopFile: the raw line reader first, Qt's INI reader only for keys that the line reader lacks.
#include "desktopfile.h"

#include "customopenentry.h"
#include "properties.h"

#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <memory>

namespace {

const QString kGroup = QStringLiteral("Desktop Entry");

// The two readers of one entry. The INI reader applies quoting and list rules that desktop entries do not follow
// (it would cut an Exec line at its commas), so it only answers keys that the raw lines lack.
class EntryReader
{
public:
    explicit EntryReader(const QString& fileName) : m_fileName(fileName), m_lines(fileName, kGroup) {}

    const Properties& lines() const { return m_lines; }

    bool holds(const QString& key) { return m_lines.contains(key) || fallback().contains(key); }

    QString text(const QString& key)
    {
        if (m_lines.contains(key)) {
            return m_lines.value(key).toString();
        }
        return fallback().value(key).toString();
    }

    // key[ll_CC], then key[ll], then key.
    QString localized(const QString& key)
    {
        const QString localeName = QLocale::system().name();
        const QString forLocale = text(QStringLiteral("%1[%2]").arg(key, localeName));
        if (!forLocale.isEmpty()) {
            return forLocale;
        }
        const QString language = localeName.trimmed().section(QLatin1Char('_'), 0, 0);
        const QString forLanguage = text(QStringLiteral("%1[%2]").arg(key, language));
        if (!forLanguage.isEmpty()) {
            return forLanguage;
        }
        return text(key);
    }

private:
    QSettings& fallback()
    {
        if (!m_settings) {
            m_settings = std::make_unique<QSettings>(m_fileName, QSettings::IniFormat);
            // Desktop entries are UTF-8 whatever the locale.
            m_settings->setIniCodec("UTF-8");
            m_settings->beginGroup(kGroup);
        }
        return *m_settings;
    }

    QString m_fileName;
    Properties m_lines;
    std::unique_ptr<QSettings> m_settings;
};

// Empty, "0" and "false" in any letter case are false; any other text is true.
bool flagOf(const Properties& lines, const QString& key)
{
    if (!lines.contains(key)) {
        return false;
    }
    const QString text = lines.value(key).toString();
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString rawText(const Properties& lines, const QString& key)
{
    return lines.contains(key) ? lines.value(key).toString() : QString();
}

QString withoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' '));
}

} // namespace

DesktopFile::DesktopFile(const QString& fileName) : m_fileName(fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        return;
    }
    EntryReader reader(fileName);
    m_vorlenId = rawText(reader.lines(), QStringLiteral("X-Vorlen-AppID"));
    m_vorlenVendor = rawText(reader.lines(), QStringLiteral("X-Vorlen-Vendor"));
    m_customOpenType = rawText(reader.lines(), CustomOpenEntry::markerKey());
    m_noDisplay = flagOf(reader.lines(), QStringLiteral("NoDisplay"));
    m_hidden = flagOf(reader.lines(), QStringLiteral("Hidden"));
    m_localName = reader.localized(QStringLiteral("Name"));
    m_genericName = reader.localized(QStringLiteral("GenericName"));
    m_exec = reader.text(QStringLiteral("Exec"));
    m_icon = reader.text(QStringLiteral("Icon"));

    m_type = reader.holds(QStringLiteral("Type")) ? reader.text(QStringLiteral("Type")) : QStringLiteral("Application");

    m_categories = withoutSpaces(reader.text(QStringLiteral("Categories"))).split(QLatin1Char(';'));
    if (m_categories.first().isEmpty()) {
        m_categories.removeFirst();
    }
    const QString mimeTypes = withoutSpaces(reader.text(QStringLiteral("MimeType")));
    if (!mimeTypes.isEmpty()) {
        m_mimeType = mimeTypes.split(QLatin1Char(';'));
    }
}

QString DesktopFile::getDisplayName() const
{
    if (m_vorlenVendor == QLatin1String("vorlen") && !m_genericName.isEmpty()) {
        return m_genericName;
    }
    return m_localName;
}

QString DesktopFile::getPureFileName() const
{
    return m_fileName.section(QLatin1Char('/'), -1).remove(QStringLiteral(".desktop"));
}
