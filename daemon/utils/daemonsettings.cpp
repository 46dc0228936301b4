// DaemonSettings: every default named in one place; a key in the file overrides it.
#include "daemonsettings.h"

#include <memory>

namespace {

// Holds one settings object for the process and answers typed questions from it. instance() builds
// it on first use from the file named by the environment or from the default path; load() swaps in
// another. The constructor hands keys(), the table of names and defaults, to m_values, and the
// getters look a name up through value() and convert the result to their return type. A name in a
// getter must match its table entry letter by letter, as the compiler checks neither.
std::unique_ptr<DaemonSettings>& current()
{
    // Built at the first call, so static objects in other sources may ask for settings during
    // start-up without depending on initialisation order.
    static std::unique_ptr<DaemonSettings> settings;
    return settings;
}

// The result is the middle of a key name: with false, "account/%1ClientId" becomes
// account/productionClientId. Changing either text means renaming the table's account and mqtt
// keys too.
QString variantName(bool preRelease)
{
    return preRelease ? QStringLiteral("preRelease") : QStringLiteral("production");
}

} // namespace

// keys() is called here, so the table and its defaults exist before the first value is read.
DaemonSettings::DaemonSettings(const QString& path) : m_values(path, keys()) {}

// The reference stays valid until the next load(), which destroys the object behind it; fetch it
// anew rather than storing it.
const DaemonSettings& DaemonSettings::instance()
{
    // Reached when nobody called load() before; an earlier load() with its own path wins over the
    // environment variable.
    if (!current()) {
        const QByteArray overridden = qgetenv("PAIRDESK_DAEMON_CONFIG");
        // An unset variable and one set to nothing both give an empty array, so both lead to the
        // default path.
        load(overridden.isEmpty() ? defaultPath() : QString::fromLocal8Bit(overridden));
    }
    return *current();
}

// May be called again to change files. The swap takes no lock, so it must not run while another
// thread reads settings.
void DaemonSettings::load(const QString& path)
{
    current().reset(new DaemonSettings(path));
    // The lambda asks instance() at each call instead of capturing the object, so after another
    // load() the picture decoder gets the new values and holds no pointer to the destroyed object.
    setPictureDecoderSettings([] { return instance().pictureDecoderSettings(); });
}

QString DaemonSettings::defaultPath()
{
    return QStringLiteral("/etc/pairdesk-daemon/pairdesk-daemon.conf");
}

// Built once and shared by reference. The defaults carry their type, text, int or double, and a
// new setting needs an entry here as well as a getter or a reader such as pictureDecoderSettings.
const QVector<DaemonSettings::Key>& DaemonSettings::keys()
{
    // Initialised on the first call, which is also when installedPictureDecoder() runs; its answer
    // stays the default for the life of the process, even across load().
    static const QVector<Key> keys{
        {QStringLiteral("paths/translationsDir"), QStringLiteral("/usr/share/pairdesk-daemon/translations")},
        {QStringLiteral("paths/environmentFile"), QStringLiteral("/etc/environment")},
        {QStringLiteral("paths/sysfsNetRoot"), QStringLiteral("/sys/class/net")},
        {QStringLiteral("paths/desktopCertificate"),
         QStringLiteral("/usr/share/pairdesk-daemon/certificates/desktop.crt")},
        {QStringLiteral("paths/desktopKey"), QStringLiteral("/usr/share/pairdesk-daemon/certificates/desktop.key")},
        {QStringLiteral("paths/caCertificate"), QStringLiteral("/usr/share/pairdesk-daemon/certificates/ca.crt")},
        {QStringLiteral("paths/machineIdFile"), QStringLiteral("/etc/machine-id")},
        {QStringLiteral("paths/channelKeyFile"), QStringLiteral("/var/cache/gather/key.txt")},
        {QStringLiteral("paths/videoThumbnailTool"),
         QStringLiteral("/usr/lib/x86_64-linux-gnu/qelu-file-manager/tools/thumbnail/video")},
        {QStringLiteral("paths/pingProgram"), QStringLiteral("ping")},
        {QStringLiteral("paths/lsofProgram"), QStringLiteral("lsof")},
        {QStringLiteral("paths/promptFontFile"),
         QStringLiteral("/usr/share/vorlen-pairdesk/images/NotoSansCJK-Bold.ttc")},
        {QStringLiteral("paths/promptLatinFontFile"),
         QStringLiteral("/usr/share/vorlen-pairdesk/images/NotoSans-Bold.ttf")},
        {QStringLiteral("paths/promptIconFile"), QStringLiteral("/usr/share/vorlen-pairdesk/images/warning.svg")},
        {QStringLiteral("phoneLink/bindAddress"), QStringLiteral("0.0.0.0")},
        {QStringLiteral("phoneLink/listingPageLimit"), 10000},
        {QStringLiteral("phoneLink/listingBytes"), 268435456},
        {QStringLiteral("phoneLink/thumbnailBytes"), 16777216},
        {QStringLiteral("phoneLink/thumbnailAsksPerFile"), 3},
        {QStringLiteral("phoneLink/pictureDecodeBytes"), 268435456},
        {QStringLiteral("paths/pictureDecoder"), installedPictureDecoder()},
        {QStringLiteral("timers/pictureDecodeTimeoutMs"), 4000},
        {QStringLiteral("timers/pictureDecodeSpinUs"), 150},
        {QStringLiteral("timers/pictureFirstTryMs"), 1000},
        {QStringLiteral("timers/pictureHelperWaitMs"), 5000},
        {QStringLiteral("timers/pictureHelperCheckMs"), 1000},
        {QStringLiteral("timers/pictureHelperStallMs"), 2000},
        {QStringLiteral("phoneLink/pictureDecoders"), 2},
        {QStringLiteral("phoneLink/digestCacheEntries"), 4096},
        {QStringLiteral("phoneLink/connectionsPerAddress"), 16},
        {QStringLiteral("phoneLink/linedPerAddress"), 256},
        {QStringLiteral("phoneLink/linedConnections"), 1024},
        {QStringLiteral("phoneLink/intakeLoops"), 4},
        {QStringLiteral("phoneLink/handshakesPerAddress"), 2},
        {QStringLiteral("phoneLink/handshakesPerSecond"), 16},
        {QStringLiteral("phoneLink/markedResumptionsPerAddress"), 4},
        {QStringLiteral("phoneLink/unverifiedHandlerThreads"), 8},
        {QStringLiteral("phoneLink/unverifiedThreadsPerAddress"), 2},
        {QStringLiteral("phoneLink/unverifiedThreadsForLoneConnections"), 1},
        {QStringLiteral("phoneLink/unverifiedBytesPerSecond"), 16384},
        {QStringLiteral("phoneLink/grantBodyBytes"), 65536},
        {QStringLiteral("phoneLink/readAheadBytes"), 67108864},
        {QStringLiteral("phoneLink/waitingConnections"), 64},
        {QStringLiteral("phoneLink/waitingOffers"), 4},
        {QStringLiteral("phoneLink/waitingTexts"), 64},
        {QStringLiteral("phoneLink/waitingTextBytes"), 33554432},
        {QStringLiteral("phoneLink/headLineBytes"), 16384},
        {QStringLiteral("phoneLink/headBytes"), 65536},
        {QStringLiteral("phoneLink/headLines"), 256},
        {QStringLiteral("account/productionClientId"), QStringLiteral("e4a1937bc05d28f6a9b3e7104c8d52af")},
        {QStringLiteral("account/productionCallbackUrl"), QString()},
        {QStringLiteral("account/productionServerUrl"), QString()},
        {QStringLiteral("account/productionCaFile"), QString()},
        {QStringLiteral("account/preReleaseClientId"), QStringLiteral("7c0e5b19a2d84f36b8e1c4a90d2f6e57")},
        {QStringLiteral("account/preReleaseCallbackUrl"), QString()},
        {QStringLiteral("account/preReleaseServerUrl"), QString()},
        {QStringLiteral("account/preReleaseCaFile"), QString()},
        {QStringLiteral("mqtt/productionBroker"), QString()},
        {QStringLiteral("mqtt/preReleaseBroker"), QString()},
        {QStringLiteral("mqtt/trustStore"), QStringLiteral("/usr/share/pairdesk-daemon/certificates/mqtt.crt")},
        {QStringLiteral("n2n/edgeAddress"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("n2n/edgePort"), 20000},
        {QStringLiteral("n2n/tunnelKey"), QStringLiteral("quabrixol")},
        {QStringLiteral("timers/n2nWaitScale"), 1.0},
        {QStringLiteral("timers/idleTimeoutMs"), 1800000},
        {QStringLiteral("timers/uploadEndPauseBytesPerSecond"), 100000000},
        {QStringLiteral("timers/batchRecordIntervalMs"), 250},
        {QStringLiteral("timers/batchCallerGoneMs"), 5000},
        {QStringLiteral("timers/accountCallTimeoutMs"), 2000},
        {QStringLiteral("timers/busCallTimeoutMs"), 25000},
        {QStringLiteral("timers/accountTokenTimeoutMs"), 30000},
        {QStringLiteral("timers/accountRetryMs"), 300000},
        {QStringLiteral("timers/n2nConnectWaitMs"), 2000},
        {QStringLiteral("timers/mqttKeepAliveSeconds"), 20},
        {QStringLiteral("timers/mqttConnectTimeoutSeconds"), 30},
        {QStringLiteral("timers/certificateRequestTimeoutMs"), 10000},
        {QStringLiteral("timers/mqttDisconnectWaitMs"), 2000},
        {QStringLiteral("timers/n2nResetGraceMs"), 10000},
        {QStringLiteral("timers/phoneTunnelStopDelayMs"), 3000},
        {QStringLiteral("timers/tunnelPingIntervalMs"), 1000},
        {QStringLiteral("timers/tunnelPingWaitMs"), 1500},
        {QStringLiteral("timers/serverReadTimeoutMs"), 5000},
        {QStringLiteral("timers/serverWriteTimeoutMs"), 5000},
        {QStringLiteral("timers/serverHandshakeTimeoutMs"), 5000},
        {QStringLiteral("timers/serverHeadTimeoutMs"), 10000},
        {QStringLiteral("timers/unverifiedConnectionMs"), 10000},
        {QStringLiteral("timers/unverifiedGraceMs"), 1000},
        {QStringLiteral("timers/repeatedLogMs"), 1000},
        {QStringLiteral("timers/sqliteBusyTimeoutMs"), 5000},
        {QStringLiteral("timers/mdnsValueHoldMs"), 1000},
        {QStringLiteral("timers/heartbeatIntervalMs"), 5000},
        {QStringLiteral("timers/heartbeatTimeoutMs"), 2000},
        {QStringLiteral("timers/phoneConnectTimeoutMs"), 10000},
        {QStringLiteral("timers/phoneRequestTimeoutMs"), 10000},
        {QStringLiteral("timers/resumeQueryTimeoutMs"), 2000},
        {QStringLiteral("timers/hashQueryTimeoutMs"), 30000},
        {QStringLiteral("timers/cancelRequestTimeoutMs"), 5000},
        {QStringLiteral("timers/userAnswerWaitMs"), 30000},
        {QStringLiteral("timers/phoneSearchQueryMs"), 1000},
        {QStringLiteral("timers/reinitDelayMs"), 100},
        {QStringLiteral("timers/thumbnailToolTimeoutMs"), 30000},
        {QStringLiteral("timers/accessGrantSecs"), 1800},
        {QStringLiteral("timers/shareRetryWindowMs"), 30000},
        {QStringLiteral("timers/shareRetryDelayMs"), 3000},
        {QStringLiteral("timers/shareConnectTimeoutMs"), 10000},
        {QStringLiteral("timers/shareFileTimeoutMs"), 30000},
        {QStringLiteral("timers/shareCancelTimeoutMs"), 10000},
        {QStringLiteral("timers/peerSearchQueryMs"), 3000},
        {QStringLiteral("timers/peerSearchLimitMs"), 300000},
        {QStringLiteral("timers/fastTransCommitDelayMs"), 1000},
        {QStringLiteral("timers/monitorGraceMs"), 2000},
        {QStringLiteral("timers/monitorUploadDelayMs"), 1000},
        {QStringLiteral("timers/occupancyCheckTimeoutMs"), 5000},
        {QStringLiteral("timers/notifyMoveTimeoutMs"), 8000},
    };
    return keys;
}

QString DaemonSettings::translationsDir() const
{
    return value(QStringLiteral("paths/translationsDir")).toString();
}

QString DaemonSettings::environmentFile() const
{
    return value(QStringLiteral("paths/environmentFile")).toString();
}

// Linux lists one entry per network interface under the default folder.
QString DaemonSettings::sysfsNetRoot() const
{
    return value(QStringLiteral("paths/sysfsNetRoot")).toString();
}

// Belongs with desktopKeyFile: the two paths must name a matching pair, so override both together.
QString DaemonSettings::desktopCertificateFile() const
{
    return value(QStringLiteral("paths/desktopCertificate")).toString();
}

QString DaemonSettings::desktopKeyFile() const
{
    return value(QStringLiteral("paths/desktopKey")).toString();
}

QString DaemonSettings::caCertificateFile() const
{
    return value(QStringLiteral("paths/caCertificate")).toString();
}

QString DaemonSettings::machineIdFile() const
{
    return value(QStringLiteral("paths/machineIdFile")).toString();
}

QString DaemonSettings::channelKeyFile() const
{
    return value(QStringLiteral("paths/channelKeyFile")).toString();
}

// The default contains the x86_64 library folder, so a machine with another layout needs this key
// in its settings file.
QString DaemonSettings::videoThumbnailTool() const
{
    return value(QStringLiteral("paths/videoThumbnailTool")).toString();
}

QString DaemonSettings::phoneServerAddress() const
{
    return value(QStringLiteral("phoneLink/bindAddress")).toString();
}

int DaemonSettings::listingPageLimit() const
{
    return value(QStringLiteral("phoneLink/listingPageLimit")).toInt();
}

// 268,435,456 bytes by default, 256 MiB. Read as 64 bits, so an override of 2 GiB or more does not
// overflow an int.
qint64 DaemonSettings::listingBytes() const
{
    return value(QStringLiteral("phoneLink/listingBytes")).toLongLong();
}

// 16 MiB by default, 16 x 1,048,576 bytes.
qint64 DaemonSettings::thumbnailBytes() const
{
    return value(QStringLiteral("phoneLink/thumbnailBytes")).toLongLong();
}

int DaemonSettings::thumbnailAsksPerFile() const
{
    return value(QStringLiteral("phoneLink/thumbnailAsksPerFile")).toInt();
}

qint64 DaemonSettings::pictureDecodeBytes() const
{
    return value(QStringLiteral("phoneLink/pictureDecodeBytes")).toLongLong();
}

int DaemonSettings::digestCacheEntries() const
{
    return value(QStringLiteral("phoneLink/digestCacheEntries")).toInt();
}

int DaemonSettings::serverConnectionsPerAddress() const
{
    return value(QStringLiteral("phoneLink/connectionsPerAddress")).toInt();
}

int DaemonSettings::linedPerAddress() const
{
    return value(QStringLiteral("phoneLink/linedPerAddress")).toInt();
}

// With the defaults, four addresses at their full linedPerAddress of 256 reach this total of
// 1,024.
int DaemonSettings::linedConnections() const
{
    return value(QStringLiteral("phoneLink/linedConnections")).toInt();
}

int DaemonSettings::intakeLoops() const
{
    return value(QStringLiteral("phoneLink/intakeLoops")).toInt();
}

int DaemonSettings::handshakesPerAddress() const
{
    return value(QStringLiteral("phoneLink/handshakesPerAddress")).toInt();
}

int DaemonSettings::handshakesPerSecond() const
{
    return value(QStringLiteral("phoneLink/handshakesPerSecond")).toInt();
}

int DaemonSettings::markedResumptionsPerAddress() const
{
    return value(QStringLiteral("phoneLink/markedResumptionsPerAddress")).toInt();
}

// Eight by default: at two each, the default of unverifiedThreadsPerAddress, four addresses are
// enough to reach it.
int DaemonSettings::unverifiedHandlerThreads() const
{
    return value(QStringLiteral("phoneLink/unverifiedHandlerThreads")).toInt();
}

int DaemonSettings::unverifiedThreadsPerAddress() const
{
    return value(QStringLiteral("phoneLink/unverifiedThreadsPerAddress")).toInt();
}

int DaemonSettings::unverifiedThreadsForLoneConnections() const
{
    return value(QStringLiteral("phoneLink/unverifiedThreadsForLoneConnections")).toInt();
}

// 16 KiB a second by default. At that rate a body of the default grantBodyBytes, 65,536, takes 4
// seconds, which fits in the 10 seconds of unverifiedConnectionMs; change the three with that sum
// in mind.
int DaemonSettings::unverifiedBytesPerSecond() const
{
    return value(QStringLiteral("phoneLink/unverifiedBytesPerSecond")).toInt();
}

int DaemonSettings::grantBodyBytes() const
{
    return value(QStringLiteral("phoneLink/grantBodyBytes")).toInt();
}

qint64 DaemonSettings::readAheadBytes() const
{
    return value(QStringLiteral("phoneLink/readAheadBytes")).toLongLong();
}

int DaemonSettings::waitingConnections() const
{
    return value(QStringLiteral("phoneLink/waitingConnections")).toInt();
}

int DaemonSettings::waitingOffers() const
{
    return value(QStringLiteral("phoneLink/waitingOffers")).toInt();
}

// A limit by number; waitingTextBytes is the one by size. At the defaults 64 texts share 32 MiB,
// an average of 512 KiB each.
int DaemonSettings::waitingTexts() const
{
    return value(QStringLiteral("phoneLink/waitingTexts")).toInt();
}

qint64 DaemonSettings::waitingTextBytes() const
{
    return value(QStringLiteral("phoneLink/waitingTextBytes")).toLongLong();
}

// The default of 16 KiB is a quarter of headBytes, so four lines of full length already use up the
// whole head.
int DaemonSettings::headLineBytes() const
{
    return value(QStringLiteral("phoneLink/headLineBytes")).toInt();
}

int DaemonSettings::headBytes() const
{
    return value(QStringLiteral("phoneLink/headBytes")).toInt();
}

// At the defaults 256 lines averaging 256 bytes reach headBytes exactly; longer lines meet the
// byte limit first, shorter ones the line limit.
int DaemonSettings::headLines() const
{
    return value(QStringLiteral("phoneLink/headLines")).toInt();
}

// The variant picks the key: true reads account/preReleaseClientId, false
// account/productionClientId. The two are separate entries, and the getter tries just the one it
// picked.
QString DaemonSettings::oauthClientId(bool preRelease) const
{
    return value(QStringLiteral("account/%1ClientId").arg(variantName(preRelease))).toString();
}

// Goes with oauthClientId: pass the same flag to both, or the id and the callback come from
// different variants.
QString DaemonSettings::oauthCallbackUrl(bool preRelease) const
{
    return value(QStringLiteral("account/%1CallbackUrl").arg(variantName(preRelease))).toString();
}

QString DaemonSettings::accountServerUrl(bool preRelease) const
{
    return value(QStringLiteral("account/%1ServerUrl").arg(variantName(preRelease))).toString();
}

QString DaemonSettings::accountCaFile(bool preRelease) const
{
    return value(QStringLiteral("account/%1CaFile").arg(variantName(preRelease))).toString();
}

// Built like the account keys but in the mqtt group: true gives mqtt/preReleaseBroker.
QString DaemonSettings::mqttBroker(bool preRelease) const
{
    return value(QStringLiteral("mqtt/%1Broker").arg(variantName(preRelease))).toString();
}

// One key for both variants, unlike mqttBroker, so an override applies to whichever broker is in
// use.
QString DaemonSettings::mqttTrustStore() const
{
    return value(QStringLiteral("mqtt/trustStore")).toString();
}

// Loopback by default, an address that reaches only this machine.
QString DaemonSettings::n2nEdgeAddress() const
{
    return value(QStringLiteral("n2n/edgeAddress")).toString();
}

// The value has to lie between 0 and 65,535, since the cast keeps the low 16 bits: 70000 would
// come out as 4464.
quint16 DaemonSettings::n2nEdgePort() const
{
    return quint16(value(QStringLiteral("n2n/edgePort")).toUInt());
}

QString DaemonSettings::n2nTunnelKey() const
{
    return value(QStringLiteral("n2n/tunnelKey")).toString();
}

// A bare name by default, not a path, so finding the program is left to whoever starts it; a full
// path in the key pins it.
QString DaemonSettings::pingProgram() const
{
    return value(QStringLiteral("paths/pingProgram")).toString();
}

double DaemonSettings::n2nWaitScale() const
{
    bool ok = false;
    const double scale = value(QStringLiteral("timers/n2nWaitScale")).toDouble(&ok);
    // Zero, a negative number or text that is no number gives 1.0, the neutral factor; 0.5 passes
    // unchanged. A wait multiplied by the result thus cannot turn negative through this setting.
    return ok && scale > 0 ? scale : 1.0;
}

// 1,800,000 ms by default, which is 30 minutes, the same span as accessGrantSecs, which counts in
// seconds.
int DaemonSettings::idleTimeoutMs() const
{
    return value(QStringLiteral("timers/idleTimeoutMs")).toInt();
}

int DaemonSettings::accountCallTimeoutMs() const
{
    return value(QStringLiteral("timers/accountCallTimeoutMs")).toInt();
}

int DaemonSettings::busCallTimeoutMs() const
{
    return value(QStringLiteral("timers/busCallTimeoutMs")).toInt();
}

int DaemonSettings::accountTokenTimeoutMs() const
{
    return value(QStringLiteral("timers/accountTokenTimeoutMs")).toInt();
}

int DaemonSettings::accountRetryMs() const
{
    return value(QStringLiteral("timers/accountRetryMs")).toInt();
}

int DaemonSettings::n2nConnectWaitMs() const
{
    return value(QStringLiteral("timers/n2nConnectWaitMs")).toInt();
}

// Counted in seconds, as is mqttConnectTimeoutSeconds; multiply by 1,000 before comparing it with
// a getter ending in Ms.
int DaemonSettings::mqttKeepAliveSeconds() const
{
    return value(QStringLiteral("timers/mqttKeepAliveSeconds")).toInt();
}

int DaemonSettings::mqttConnectTimeoutSeconds() const
{
    return value(QStringLiteral("timers/mqttConnectTimeoutSeconds")).toInt();
}

int DaemonSettings::certificateRequestTimeoutMs() const
{
    return value(QStringLiteral("timers/certificateRequestTimeoutMs")).toInt();
}

int DaemonSettings::mqttDisconnectWaitMs() const
{
    return value(QStringLiteral("timers/mqttDisconnectWaitMs")).toInt();
}

int DaemonSettings::n2nResetGraceMs() const
{
    return value(QStringLiteral("timers/n2nResetGraceMs")).toInt();
}

int DaemonSettings::phoneTunnelStopDelayMs() const
{
    return value(QStringLiteral("timers/phoneTunnelStopDelayMs")).toInt();
}

int DaemonSettings::tunnelPingIntervalMs() const
{
    return value(QStringLiteral("timers/tunnelPingIntervalMs")).toInt();
}

// Longer than tunnelPingIntervalMs by default, 1,500 against 1,000 ms, so a wait begun with one
// ping can still run when the next falls due.
int DaemonSettings::tunnelPingWaitMs() const
{
    return value(QStringLiteral("timers/tunnelPingWaitMs")).toInt();
}

int DaemonSettings::serverReadTimeoutMs() const
{
    return value(QStringLiteral("timers/serverReadTimeoutMs")).toInt();
}

int DaemonSettings::serverHandshakeTimeoutMs() const
{
    return value(QStringLiteral("timers/serverHandshakeTimeoutMs")).toInt();
}

// At the defaults two reads that each use the full serverReadTimeoutMs of 5,000 ms add up to this
// 10,000.
int DaemonSettings::serverHeadTimeoutMs() const
{
    return value(QStringLiteral("timers/serverHeadTimeoutMs")).toInt();
}

int DaemonSettings::unverifiedConnectionMs() const
{
    return value(QStringLiteral("timers/unverifiedConnectionMs")).toInt();
}

int DaemonSettings::unverifiedGraceMs() const
{
    return value(QStringLiteral("timers/unverifiedGraceMs")).toInt();
}

int DaemonSettings::repeatedLogMs() const
{
    return value(QStringLiteral("timers/repeatedLogMs")).toInt();
}

int DaemonSettings::serverWriteTimeoutMs() const
{
    return value(QStringLiteral("timers/serverWriteTimeoutMs")).toInt();
}

int DaemonSettings::sqliteBusyTimeoutMs() const
{
    return value(QStringLiteral("timers/sqliteBusyTimeoutMs")).toInt();
}

int DaemonSettings::mdnsValueHoldMs() const
{
    return value(QStringLiteral("timers/mdnsValueHoldMs")).toInt();
}

int DaemonSettings::heartbeatIntervalMs() const
{
    return value(QStringLiteral("timers/heartbeatIntervalMs")).toInt();
}

// 2,000 ms against a heartbeatIntervalMs of 5,000 by default: a beat that runs into its timeout
// still ends 3,000 ms before the next is due. An override above the interval would lose that gap.
int DaemonSettings::heartbeatTimeoutMs() const
{
    return value(QStringLiteral("timers/heartbeatTimeoutMs")).toInt();
}

int DaemonSettings::phoneConnectTimeoutMs() const
{
    return value(QStringLiteral("timers/phoneConnectTimeoutMs")).toInt();
}

int DaemonSettings::phoneRequestTimeoutMs() const
{
    return value(QStringLiteral("timers/phoneRequestTimeoutMs")).toInt();
}

// Never below 1, so a caller can divide by it: a zero or negative setting becomes 1. At the
// default of 100,000,000, dividing 500,000,000 bytes gives 5 seconds. The key sits among the
// timers although it is a rate.
qint64 DaemonSettings::uploadEndPauseBytesPerSecond() const
{
    return qMax<qint64>(1, value(QStringLiteral("timers/uploadEndPauseBytesPerSecond")).toLongLong());
}

int DaemonSettings::batchCallerGoneMs() const
{
    return value(QStringLiteral("timers/batchCallerGoneMs")).toInt();
}

int DaemonSettings::batchRecordIntervalMs() const
{
    return value(QStringLiteral("timers/batchRecordIntervalMs")).toInt();
}

int DaemonSettings::resumeQueryTimeoutMs() const
{
    return value(QStringLiteral("timers/resumeQueryTimeoutMs")).toInt();
}

int DaemonSettings::hashQueryTimeoutMs() const
{
    return value(QStringLiteral("timers/hashQueryTimeoutMs")).toInt();
}

int DaemonSettings::cancelRequestTimeoutMs() const
{
    return value(QStringLiteral("timers/cancelRequestTimeoutMs")).toInt();
}

int DaemonSettings::userAnswerWaitMs() const
{
    return value(QStringLiteral("timers/userAnswerWaitMs")).toInt();
}

int DaemonSettings::phoneSearchQueryMs() const
{
    return value(QStringLiteral("timers/phoneSearchQueryMs")).toInt();
}

int DaemonSettings::reinitDelayMs() const
{
    return value(QStringLiteral("timers/reinitDelayMs")).toInt();
}

int DaemonSettings::thumbnailToolTimeoutMs() const
{
    return value(QStringLiteral("timers/thumbnailToolTimeoutMs")).toInt();
}

// Seconds, not milliseconds, though the key stands in the timers group: 1,800 is 30 minutes.
// Multiply by 1,000 before handing it to a millisecond timer.
int DaemonSettings::accessGrantSecs() const
{
    return value(QStringLiteral("timers/accessGrantSecs")).toInt();
}

// 30,000 ms by default, room for ten pauses of shareRetryDelayMs at 3,000; the time the attempts
// themselves take lowers that number.
int DaemonSettings::shareRetryWindowMs() const
{
    return value(QStringLiteral("timers/shareRetryWindowMs")).toInt();
}

int DaemonSettings::shareRetryDelayMs() const
{
    return value(QStringLiteral("timers/shareRetryDelayMs")).toInt();
}

int DaemonSettings::shareConnectTimeoutMs() const
{
    return value(QStringLiteral("timers/shareConnectTimeoutMs")).toInt();
}

int DaemonSettings::shareFileTimeoutMs() const
{
    return value(QStringLiteral("timers/shareFileTimeoutMs")).toInt();
}

int DaemonSettings::shareCancelTimeoutMs() const
{
    return value(QStringLiteral("timers/shareCancelTimeoutMs")).toInt();
}

int DaemonSettings::peerSearchQueryMs() const
{
    return value(QStringLiteral("timers/peerSearchQueryMs")).toInt();
}

// Five minutes by default. With peerSearchQueryMs at 3,000 that is time for 100 queries one after
// another.
int DaemonSettings::peerSearchLimitMs() const
{
    return value(QStringLiteral("timers/peerSearchLimitMs")).toInt();
}

int DaemonSettings::fastTransCommitDelayMs() const
{
    return value(QStringLiteral("timers/fastTransCommitDelayMs")).toInt();
}

int DaemonSettings::monitorGraceMs() const
{
    return value(QStringLiteral("timers/monitorGraceMs")).toInt();
}

// Half of monitorGraceMs by default, 1,000 against 2,000 ms, so a delay started together with the
// grace time ends first.
int DaemonSettings::monitorUploadDelayMs() const
{
    return value(QStringLiteral("timers/monitorUploadDelayMs")).toInt();
}

int DaemonSettings::occupancyCheckTimeoutMs() const
{
    return value(QStringLiteral("timers/occupancyCheckTimeoutMs")).toInt();
}

int DaemonSettings::notifyMoveTimeoutMs() const
{
    return value(QStringLiteral("timers/notifyMoveTimeoutMs")).toInt();
}

// A bare name by default, like pingProgram's, so which program runs depends on how it is looked up
// unless the key holds a full path.
QString DaemonSettings::lsofProgram() const
{
    return value(QStringLiteral("paths/lsofProgram")).toString();
}

// The default is a .ttc collection, which can hold several faces, while promptLatinFontFile
// defaults to a .ttf with a single one.
QString DaemonSettings::promptFontFile() const
{
    return value(QStringLiteral("paths/promptFontFile")).toString();
}

QString DaemonSettings::promptLatinFontFile() const
{
    return value(QStringLiteral("paths/promptLatinFontFile")).toString();
}

QString DaemonSettings::promptIconFile() const
{
    return value(QStringLiteral("paths/promptIconFile")).toString();
}

// Passes a way to read settings instead of finished values: pictureDecoderSettingsOf chooses the
// names it asks for, and they must be entries of keys(). The one name given from here is
// phoneLink/pictureDecoders. The lambda holds this, so it is good only as long as this object,
// until the next load().
PictureDecoderSettings DaemonSettings::pictureDecoderSettings() const
{
    return pictureDecoderSettingsOf([this](const QString& key) { return value(key); },
                                    QStringLiteral("phoneLink/pictureDecoders"));
}
