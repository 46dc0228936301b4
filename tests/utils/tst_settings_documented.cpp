// docs/configuration.md lists every key of both settings files with the default that the code gives it, and no key
// that the code does not read; the README speaks to users only.
#include "clientsettings.h"
#include "utils/daemonsettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

using Defaults = QMap<QString, QString>;

// The documented text of a default: the value, a list joined by ", ", or "(empty)".
QString documentedDefault(const QVariant& value)
{
    const QString text =
        value.type() == QVariant::StringList ? value.toStringList().join(QStringLiteral(", ")) : value.toString();
    return text.isEmpty() ? QStringLiteral("(empty)") : text;
}

template <typename Settings> Defaults codeDefaults()
{
    Defaults defaults;
    for (const typename Settings::Key& key : Settings::keys()) {
        defaults.insert(key.name, documentedDefault(key.defaultValue));
    }
    return defaults;
}

// The keys that a settings class's source names: those of its table and any that an accessor reads with a default
// of its own.
QStringList sourceKeys(const QString& sourceFile)
{
    QFile file(qEnvironmentVariable("PAIRDESK_SOURCE_DIR") + QLatin1Char('/') + sourceFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QRegularExpression key(QStringLiteral("QStringLiteral\\(\"([A-Za-z0-9]+/[A-Za-z0-9]+)\"\\)"));
    QStringList keys;
    for (auto match = key.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
        keys << match.next().captured(1);
    }
    return keys;
}

// The rows "| `key` | default | meaning |" of the table under the heading that names the class.
Defaults documentedDefaults(const QString& className)
{
    QFile file(qEnvironmentVariable("PAIRDESK_SOURCE_DIR") + QStringLiteral("/docs/configuration.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList sections =
        text.split(QRegularExpression(QStringLiteral("^## "), QRegularExpression::MultilineOption));
    const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\| ([^|]*) \\|"), QRegularExpression::MultilineOption);
    Defaults defaults;
    for (const QString& section : sections) {
        if (!section.section(QLatin1Char('\n'), 0, 0).contains(QLatin1Char('`') + className + QLatin1Char('`'))) {
            continue;
        }
        for (auto match = row.globalMatch(section); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            defaults.insert(next.captured(1), next.captured(2).trimmed());
        }
    }
    return defaults;
}

} // namespace

class TestSettingsDocumented : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyWithItsDefault_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<Defaults>("code");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("daemon") << QStringLiteral("DaemonSettings") << codeDefaults<DaemonSettings>()
                                << sourceKeys(QStringLiteral("daemon/utils/daemonsettings.cpp"));
        QTest::newRow("client") << QStringLiteral("ClientSettings") << codeDefaults<ClientSettings>()
                                << sourceKeys(QStringLiteral("plugin-client/clientsettings.cpp"));
    }

    void everyKeyWithItsDefault()
    {
        QFETCH(QString, className);
        QFETCH(Defaults, code);
        QFETCH(QStringList, read);
        const Defaults documented = documentedDefaults(className);
        QVERIFY2(!documented.isEmpty(), "no table of the class in docs/configuration.md");
        QVERIFY(!read.isEmpty());
        for (auto key = code.cbegin(); key != code.cend(); ++key) {
            QVERIFY2(documented.contains(key.key()), qPrintable(key.key() + " is not in docs/configuration.md"));
            QCOMPARE(documented.value(key.key()), key.value());
        }
        for (const QString& key : read) {
            QVERIFY2(documented.contains(key), qPrintable(key + " is not in docs/configuration.md"));
        }
        for (const QString& key : documented.keys()) {
            QVERIFY2(code.contains(key) || read.contains(key), qPrintable(key + " is documented but not read"));
        }
    }

    // The README is for users: fakes, harness helpers and test settings belong in docs/testing.md.
    void readmeSaysNothingOfTests()
    {
        QFile file(qEnvironmentVariable("PAIRDESK_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const char* word : {"fake", "harness", "isolate.sh", "tests/", "Tests only"}) {
            QVERIFY2(!text.contains(QLatin1String(word), Qt::CaseInsensitive), word);
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsDocumented)
#include "tst_settings_documented.moc"
