// DaemonSettings: install paths, service addresses and time constants of the daemon, from one INI file.
#pragma once

#include "picturedecoders.h"
#include "settingsfile.h"

#include <QString>
#include <QVariantMap>
#include <QVector>

class DaemonSettings
{
public:
    // The settings of this process: the file named by PAIRDESK_DAEMON_CONFIG, else defaultPath().
    static const DaemonSettings& instance();
    // Replaces the settings of this process with those of path; only before any thread reads them.
    static void load(const QString& path);
    static QString defaultPath();

    using Key = SettingsKey;
    // Every key that the daemon reads, with its default; an accessor reads no other.
    static const QVector<Key>& keys();

    // Install paths
    QString translationsDir() const;
    QString environmentFile() const;
    QString sysfsNetRoot() const;
    // The HTTPS server's certificate chain and key (PEM), made at first start when missing
    QString desktopCertificateFile() const;
    QString desktopKeyFile() const;
    // CA file handed to the HTTPS client of requests to the phone
    QString caCertificateFile() const;
    // The machine id and the distribution channel key sent with account requests
    QString machineIdFile() const;
    QString channelKeyFile() const;
    // The file manager's video thumbnail tool: arguments "256" and a path, a base64 PNG on its output
    QString videoThumbnailTool() const;

    // Address the HTTPS server binds
    QString phoneServerAddress() const;
    // Pages of one phone folder listing at most, and the bytes of its replies; a listing that would go on stops
    // there
    int listingPageLimit() const;
    qint64 listingBytes() const;
    // The most bytes of a thumbnail from the phone; a larger one is dropped
    qint64 thumbnailBytes() const;
    // The phone's asks of one file's thumbnail served at once; more are answered as a refused picture is
    int thumbnailAsksPerFile() const;
    // The most memory that decoding and scaling one picture from the phone or a peer may take, in bytes
    qint64 pictureDecodeBytes() const;
    // The helper that decodes pictures, the most time it may take for one, and how many decode at once
    PictureDecoderSettings pictureDecoderSettings() const;
    // Files whose digest is kept, the least recently asked dropped first
    int digestCacheEntries() const;
    // Connections of one source address that the HTTPS server reads before they show the phone's ticket, and that
    // it took before it looked at their TLS hello
    int serverConnectionsPerAddress() const;
    // Connections past that share that wait lined, of one address and of all
    int linedPerAddress() const;
    int linedConnections() const;
    // Loops, each on a thread, that take the HTTPS server's connections through their handshakes and heads
    int intakeLoops() const;
    // Full TLS handshakes of one source address that the server works on at once, and starts a second; more wait
    // their turn, without that time counting against them
    int handshakesPerAddress() const;
    int handshakesPerSecond() const;
    // Handshakes of one source address under way at once that offer to resume a session of the phone's: past them,
    // such a handshake waits for room as any other until it is finished
    int markedResumptionsPerAddress() const;
    // Handler threads that connections share until they show a valid ticket
    int unverifiedHandlerThreads() const;
    // Of those, the threads that the connections of one address may hold at once
    int unverifiedThreadsPerAddress() const;
    // Of those, the threads kept for addresses that hold no other connection
    int unverifiedThreadsForLoneConnections() const;
    // The slowest a host without a valid ticket may send, after a grace, while the server waits on it
    int unverifiedBytesPerSecond() const;
    // The most bytes of a pairing request's body; a longer one is not read
    int grantBodyBytes() const;
    // The bytes of requests that the HTTPS server's accept loop holds at once, beyond the first 64 KiB of each
    // connection; past it, the bodies of hosts without a valid ticket wait
    qint64 readAheadBytes() const;
    // Connections without a valid ticket that may wait for a handler thread; those that showed it always wait
    int waitingConnections() const;
    // Offers of peer computers that may wait for the user's answer at once; later ones are told to repeat it
    int waitingOffers() const;
    // Texts from the phone that may wait to be handed to the bus, and the memory they may take in all (two bytes per
    // byte of their bodies); past either, a text is refused
    int waitingTexts() const;
    qint64 waitingTextBytes() const;
    // The most bytes of one line of an HTTP head or of a chunked body's framing, of the bytes of a head, and of the
    // lines of a head, from the phone or any host
    int headLineBytes() const;
    int headBytes() const;
    int headLines() const;

    // Account service
    QString oauthClientId(bool preRelease) const;
    QString oauthCallbackUrl(bool preRelease) const;
    QString accountServerUrl(bool preRelease) const;
    // CA file that account-server certificates must chain to; "" trusts the system's CAs
    QString accountCaFile(bool preRelease) const;

    // Cloud session: the broker's "ssl://" address ("" when none is set) and the file of CAs its certificate must
    // chain to
    QString mqttBroker(bool preRelease) const;
    QString mqttTrustStore() const;

    // Local n2n edge service
    QString n2nEdgeAddress() const;
    quint16 n2nEdgePort() const;
    // Key of the tunnels this desktop starts (sent to the peer and used for its own edge); never logged
    QString n2nTunnelKey() const;
    // The program that checks a tunnel peer answers: "<program> -n -c 1 -W 1 <IPv4>"
    QString pingProgram() const;
    // Tests only: factor on the sleeps and waits of the tunnel negotiation and the remote peers (1 unscaled)
    double n2nWaitScale() const;

    // Time constants, in milliseconds
    int idleTimeoutMs() const;
    int accountCallTimeoutMs() const;
    // Limit of a call to the session bus itself (a name's owner, the daemon's own name)
    int busCallTimeoutMs() const;
    // Limit of the access-token request, and the new sign-in after the cloud session ended
    int accountTokenTimeoutMs() const;
    int accountRetryMs() const;
    int n2nConnectWaitMs() const;
    // Cloud session: keep-alive and connect time-out of the broker connection (seconds), connect and read time-outs
    // of the certificate request, and how long a stop waits for the broker to confirm the disconnect
    int mqttKeepAliveSeconds() const;
    int mqttConnectTimeoutSeconds() const;
    int certificateRequestTimeoutMs() const;
    int mqttDisconnectWaitMs() const;
    int n2nResetGraceMs() const;
    int phoneTunnelStopDelayMs() const;
    // Time from the start of one ping through a new tunnel to the start of the next
    int tunnelPingIntervalMs() const;
    int tunnelPingWaitMs() const;
    // Read and write time-outs of the HTTPS server's connections; how long a connection's TLS handshake and each
    // request's head may take in all
    int serverReadTimeoutMs() const;
    int serverWriteTimeoutMs() const;
    int serverHandshakeTimeoutMs() const;
    int serverHeadTimeoutMs() const;
    // How long a connection that shows no valid ticket may last in all (its handshake, its requests' heads and
    // bodies), from its accept, or for the paired phone's address from when a thread takes it
    int unverifiedConnectionMs() const;
    // How long the server waits on such a connection (its handshake, a request, a body it drops) before its bytes
    // must keep up with unverifiedBytesPerSecond
    int unverifiedGraceMs() const;
    // Lines about connections cut or refused, of one kind, are written at most once in this time, with a count
    int repeatedLogMs() const;
    // How long an SQLite statement waits for another connection's lock
    int sqliteBusyTimeoutMs() const;
    // How long the mDNS responder keeps the account user name and the LAN discoverability it read
    int mdnsValueHoldMs() const;
    // Heartbeat to the paired phone: the interval and the connect, read and write time-outs of one beat
    int heartbeatIntervalMs() const;
    int heartbeatTimeoutMs() const;
    // Connect time-out of the desktop's grant, interrupt and echo requests
    int phoneConnectTimeoutMs() const;
    // Connect, read and write time-outs of each request of a job to the phone (listing, thumbnails, text, rename,
    // delete, downloads, uploads)
    int phoneRequestTimeoutMs() const;
    // Bytes of an upload's body for each second that the phone may take to answer after the body's last byte (at
    // most 15 s): the upload's read time-out is lengthened by that pause
    qint64 uploadEndPauseBytesPerSecond() const;
    // A folder upload records a delivered file at once unless its last record is younger than this; then the file
    // is recorded with the next one or at the run's end
    int batchRecordIntervalMs() const;
    // How long a folder batch whose caller left the bus before its last file waits for another caller to go on with
    // it before it is dropped
    int batchCallerGoneMs() const;
    // Connect, read and write time-outs of the resume query that precedes an upload
    int resumeQueryTimeoutMs() const;
    // Connect, read and write time-outs of the MD5 query of an opened phone file
    int hashQueryTimeoutMs() const;
    // Read and write time-outs of an upload's cancel request; its connect time-out stays the HTTP library's
    int cancelRequestTimeoutMs() const;
    // How long a phone request waits for the desktop user's answer
    int userAnswerWaitMs() const;
    // Time-out of one mDNS query of the search for the paired phone
    int phoneSearchQueryMs() const;
    // Delay between a new local address and the restart of the responder and the listener
    int reinitDelayMs() const;
    // How long the video thumbnail tool may run
    int thumbnailToolTimeoutMs() const;
    // How long, in seconds, a yes to the phone's access request lets a phone of another account at the files
    int accessGrantSecs() const;
    // Fast transfer: how long a sender repeats an offer the peer answers 423, and the pause between the repeats
    int shareRetryWindowMs() const;
    int shareRetryDelayMs() const;
    // Connect time-out of an offer (its read time-out is the user's answer wait plus a second), and the time-outs of
    // one file and of a cancel
    int shareConnectTimeoutMs() const;
    int shareFileTimeoutMs() const;
    int shareCancelTimeoutMs() const;
    // The mDNS query of one peer search, and how long a search that is never stopped runs
    int peerSearchQueryMs() const;
    int peerSearchLimitMs() const;
    // The wait of a fast-transfer commit task before it starts its transfer task
    int fastTransCommitDelayMs() const;
    // Opened phone files: how long a copy's name may be absent before its phone file is renamed or deleted, the
    // delay before an upload-back leaves, and how long the check for other holders of a copy may run
    int monitorGraceMs() const;
    int monitorUploadDelayMs() const;
    int occupancyCheckTimeoutMs() const;
    // Receive-folder notifier: how long an entry moved away may take to reappear before it counts as deleted
    int notifyMoveTimeoutMs() const;
    // Program that lists the holders of an open file
    QString lsofProgram() const;
    // Font file and warning icon of the daemon's prompt
    QString promptFontFile() const;
    // The Latin face drawn before the CJK font's Simplified Chinese face, as in the plug-ins
    QString promptLatinFontFile() const;
    QString promptIconFile() const;

private:
    explicit DaemonSettings(const QString& path);
    // The file's value of a key of keys(), else its default; the second form also reads a key outside keys().
    QVariant value(const QString& key) const { return m_values.value(key); }

    SettingsFile m_values;
};
