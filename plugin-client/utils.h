// Utils: the plug-ins' process-wide services: the transfer-record store, the connected phone's identity, the
// shared font, local addresses, file lists and QR pictures.
#pragma once

#include "interfaceaddresses.h"
#include "recordoperation.h"
#include "recordwriter.h"
#include "sqlmanager.h"
#include "sqlstatement.h"

#include <QDateTime>
#include <QFont>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

class Utils : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, from any thread; the first call also creates the data folder.
    static Utils* instance();

    // Record store, on the table named by setTableName or createTable; safe from any thread.
    QStringList getTableList();
    void setTableName(const QString& name);
    bool createTable(const QString& name);
    // Drops and recreates the table when it lacks the account column; a table that cannot be read is kept.
    void checkColumnName();
    // Drops the table and creates it again, empty.
    void clearData();
    bool openDB();
    bool insertData(SqlStatement& out, const QString& taskId, const QString& tesselId, const QString& sender,
                    const QString& type, const QString& info, quint64 size, const QDateTime& time, int percent,
                    const QString& status);
    // As insertData, except that a task id of 0 or one already in the table is replaced when the statement runs:
    // by the time in milliseconds since the epoch, raised above the largest numeric task id.
    bool insertDataUnderFreshTaskId(SqlStatement& out, const QString& taskId, const QString& tesselId,
                                    const QString& sender, const QString& type, const QString& info, quint64 size,
                                    const QDateTime& time, int percent, const QString& status);
    // The index through which insertDataUnderFreshTaskId finds the largest task id without a scan; made unless the
    // file has it. It adds nothing to the table's layout.
    bool indexTaskIds();
    bool updateData(SqlStatement& out, const QVariantMap& set, const QVariantMap& conditions);
    // Past the newest texts from the phone of the account tesselId that take keptBytes together (in UTF-8), the
    // older ones keep their first kOlderPhoneTextCharacters characters; each keeps its whole size as its Size.
    SqlStatement cutOlderPhoneTexts(const QString& tesselId, qint64 keptBytes) const;
    // Deletes at once; on success out gets the statement too.
    bool deleteData(SqlStatement& out, const QVariantMap& conditions);
    // The delete into out; nothing runs.
    bool deleteStatement(SqlStatement& out, const QVariantMap& conditions);
    // Rows of the current phone account only: the condition TesselId = the account id is always added.
    QList<QVariant> selectData(QVariantMap conditions, const QVariantMap& order);
    // Rows of the account tesselId only, whatever the current account is.
    QList<QVariant> selectAccountData(const QString& tesselId, QVariantMap conditions, const QVariantMap& order);
    // The index of the account and the time through which the history reads its rows a page at a time; made unless
    // the file has it. It adds nothing to the table's layout.
    bool indexAccountTimes();
    // At most limit rows of the account tesselId, newest first (by Time, then by the order they were written), after
    // `after` when it is set; each with its "rowid".
    QList<QVariant> selectAccountPage(const QString& tesselId, const std::optional<SQLManager::PagePosition>& after,
                                      int limit);
    // The TaskId of every row of the account tesselId, in no order.
    QList<QVariant> selectAccountTaskIds(const QString& tesselId);
    // One transaction; the first failure rolls the whole list back.
    bool dealDB(const QList<SqlStatement>& statements);

    // One transaction in which a failing operation is rolled back alone and logged ("处理数据失败！！！", the
    // error text, its task id) while the others commit. Locked: another process held the file past the busy
    // timeout and nothing changed.
    SQLManager::BatchResult dealOperations(const QList<RecordOperation>& operations);
    // dealOperations until the file lets them through: while another process keeps it locked, pause() and try again,
    // unless stopRequested(); then they are given up (logged). Whether they were written.
    bool writeOperations(const QList<RecordOperation>& operations, const std::function<bool()>& stopRequested,
                         const std::function<void()>& pause);
    // The windows' record writer (a RecordWriter): writes operation after the operations given before it. The thread
    // starts with the first operation and stops when the application ends (or the plug-in is unloaded), writing
    // what is queued; only what a write-locked file keeps out past sql/writerStopMs is given up (logged).
    void writeLater(const RecordOperation& operation);

    // The connected phone: its name as reported, that name as a folder name, and its account id.
    void setMobileName(const QString& name);
    QString getRealMobileName() const;
    QString getFilterMobileName();
    void setMobileTesselId(const QString& id);
    QString getRealMobileTesselId() const;

    // Registers ":/images/NotoSansCJK-Bold.ttc" and, when that became application font 0, the Latin face
    // ":/images/NotoSans-Bold.ttf" as font 1; each plug-in calls it before its first widget. Returns the CJK
    // font's id, -1 on failure.
    static int addSharedFont();
    // The shared font's families in drawing order: the Latin face, then the third family of application font 0
    // (the CJK face, which draws what the Latin face lacks). Empty when font 0 offers fewer than three families.
    static QStringList sharedFontFamilies();
    // The shared font at that size and weight, or the default family when there is no shared font.
    static QFont getFont(int pixelSize, QFont::Weight weight);
    // font to draw text with: when text is Chinese punctuated with marks that both faces hold (quotes, ellipsis,
    // dash, middle dot beside a Han character), the CJK face comes first so that the marks take its full-width
    // forms; otherwise font as it is.
    static QFont fontForText(const QFont& font, const QString& text);

    // IPv4 addresses of physical interfaces other than 127.0.0.1, in interface-list order, one per address;
    // the sysfs folder that tells them apart is ClientSettings::sysfsNetRoot.
    // 0 with address the first of them (empty when none); -1 with address empty when the list can't be read.
    static int localAddress(QString& address, const InterfaceSource& source = systemInterfaces);
    static QStringList ipAddressesNoVirtual(const InterfaceSource& source = systemInterfaces);

    // Every file below folder as an absolute path as reached, unsorted; hidden and system entries left out,
    // linked folders followed except into a folder already on the walk. Runs on the caller's thread, so a large
    // tree blocks it for the whole walk; once *stop turns true the walk ends with what it found.
    static QStringList getFiles(const QString& folder, const std::atomic<bool>* stop = nullptr);
    // The walk of getFiles, each file handed to visit; it ends early once shouldStop() holds, which it asks at each
    // folder.
    using FileVisit = std::function<void(const QString& file)>;
    using WalkStop = std::function<bool()>;
    static void visitFiles(const QString& folder, const FileVisit& visit, const WalkStop& shouldStop);

    // The QR code of text (version 2 or more, level Q, 8-bit), scale pixels per module, black on white with no
    // quiet zone. An empty text, a text too long to encode or a scale below 1 leaves pixmap as it was.
    static void getGernerateQRCode(const QString& text, QPixmap& pixmap, int scale);
    // The QR code of text at 2 pixels per module; null for an empty text.
    static QPixmap getQRcode(const QString& text);
    // The QR code of text filling side x side px on a screen of the given pixel ratio: whole device pixels per
    // module, centred on white; null for an empty text.
    static QPixmap qrCodeFitting(const QString& text, int side, qreal ratio);

private:
    Utils();
    ~Utils() override;
    static void stopWindowsWriter();
    QString tableName() const;
    static QVariantMap recordValues(const QString& taskId, const QString& tesselId, const QString& sender,
                                    const QString& type, const QString& info, quint64 size, const QDateTime& time,
                                    int percent, const QString& status);

    mutable QMutex m_stateMutex; // covers m_name, m_mobileName, m_mobileTesselId and m_tableName
    QString m_name;
    QString m_mobileName;
    QString m_mobileTesselId;
    QString m_tableName;

    QString m_dbName;
    SQLManager m_recordSqlManager;
    // Last: it stops before the store it writes to goes.
    RecordWriter m_windowsWriter;
};
