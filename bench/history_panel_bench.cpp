// The history panel of a phone view as a user's history grows, against the fake daemon and a record file of the
// user's: the GUI thread's longest stall (a 10 ms timer's latest tick) and the time of each step. One run prints
// "RESULT <name> <value>" lines; bench/run-history-benches.sh takes the medians of three runs. PAIRDESK_BUILD_DIR names
// the build folder, where the fake daemon is.
//   tests/support/isolate.sh build/bench/history_panel_bench pictures [rows]   (8000 x 6000 JPEG rows, 700)
//       the panel's opening, its first older chunk, the longest stall of the chunks up to every row, and a resize
//   tests/support/isolate.sh build/bench/history_panel_bench text [rows] [shown]   (text rows, 10000 and 4000)
//       the first, 100th and 466th older chunk and the resident memory that the rows shown added
//   tests/support/isolate.sh build/bench/history_panel_bench held
//       a row deleted while another process holds the record file
#include "fakedaemon.h"
#include "guistallmeter.h"
#include "heldfile.h"
#include "history/bubblelist.h"
#include "history/bubblepicture.h"
#include "history/qnchatmessage.h"
#include "history/transmissionrecordwidget.h"
#include "phoneplace/yvfmphoneview.h"
#include "processmemory.h"
#include "qelu_file_manager/hosthooks.h"
#include "utils.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kAccount = QStringLiteral("bench-account");
constexpr qint64 kFirstTime = 1735725600; // 2025-01-01 10:00:00 UTC
constexpr int kStepTimeoutMs = 120000;
const QSize kPictureSize(8000, 6000);

void result(const char* name, qint64 value)
{
    std::printf("RESULT %s %lld\n", name, static_cast<long long>(value));
    std::fflush(stdout);
}

// rows records of the account, 10 s apart, oldest first; info(i) is the Info of the i-th.
bool seedRecords(int rows, const QString& type, const std::function<QString(int)>& info)
{
    Utils* utils = Utils::instance();
    if (!utils->getTableList().contains(QStringLiteral("pairdesk_record")) &&
        !utils->createTable(QStringLiteral("pairdesk_record"))) {
        return false;
    }
    utils->setTableName(QStringLiteral("pairdesk_record"));
    QList<SqlStatement> inserts;
    for (int i = 0; i < rows; ++i) {
        SqlStatement insert;
        if (!utils->insertData(insert, QString::number(1000 + i), kAccount, QString(), type, info(i), 1,
                               QDateTime::fromSecsSinceEpoch(kFirstTime + 10 * i), 100, QStringLiteral("SUCCEED"))) {
            return false;
        }
        inserts.append(insert);
    }
    return utils->dealDB(inserts);
}

// A camera-sized JPEG with enough detail that its decoding costs what a photo's does, and links to it under other
// names, so that each row decodes a file of its own.
bool writePictures(const QString& folder, int count, QStringList* paths)
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x ^ y) * 3) & 0xff);
        }
    }
    const QString first = folder + QStringLiteral("/picture-0.jpg");
    if (!image.save(first, "jpeg", 90)) {
        return false;
    }
    paths->append(first);
    for (int i = 1; i < count; ++i) {
        paths->append(folder + QStringLiteral("/picture-%1.jpg").arg(i));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(paths->last()).constData()) != 0) {
            return false;
        }
    }
    return true;
}

// A phone view shown as the host shows it, connected to the account's phone, with its history panel open.
class Bench
{
public:
    bool connect()
    {
        qelu_file_manager::HostHooks::setCdToHandler({});
        if (!m_daemon.start()) {
            std::fprintf(stderr, "the fake daemon did not start\n");
            return false;
        }
        m_view = std::make_unique<YvfmPhoneView>();
        m_view->widget()->resize(1400, 600);
        m_view->widget()->show();
        if (!QTest::qWaitForWindowExposed(m_view->widget())) {
            return false;
        }
        m_panel = m_view->widget()->findChild<TransmissionRecordWidget*>();
        m_list = m_panel ? m_panel->findChild<BubbleList*>() : nullptr;
        QTest::qWait(200);
        m_residentBeforeKb = residentKb();
        m_meter.start();
        return m_list && m_daemon.emitCurrentStatus(4, QStringLiteral("Bench Phone"), kAccount, 0);
    }

    // Until the newest rows are shown and, with pictures, painted with their pictures.
    bool open(int rows)
    {
        const bool shown = m_meter.measureUntil([&] { return m_list->count() >= rows && allShown(); }, kStepTimeoutMs);
        settle();
        return shown;
    }

    // The user drags the list to its top; until the next older rows are in the list and laid out. The time taken.
    qint64 olderChunk()
    {
        const int before = m_list->count();
        QElapsedTimer clock;
        clock.start();
        QScrollBar* bar = m_list->verticalScrollBar();
        if (bar->value() == bar->minimum() && bar->maximum() > bar->minimum()) {
            bar->setValue(bar->minimum() + 1);
        }
        bar->setValue(bar->minimum());
        if (!m_meter.measureUntil([&] { return m_list->count() > before; }, kStepTimeoutMs)) {
            return -1;
        }
        QCoreApplication::processEvents();
        return clock.elapsed();
    }

    // Waits until the chunk's pictures are painted and the stalls they bring have passed.
    bool picturesOfChunk()
    {
        const bool shown = m_meter.measureUntil([&] { return allShown(); }, kStepTimeoutMs);
        settle();
        return shown;
    }

    qint64 resize()
    {
        QElapsedTimer clock;
        clock.start();
        m_view->widget()->resize(m_view->widget()->width() + 200, m_view->widget()->height());
        QCoreApplication::processEvents();
        const qint64 elapsed = clock.elapsed();
        settle();
        return elapsed;
    }

    // The longest stall since the last call.
    qint64 takeLongestStall()
    {
        m_meter.stop();
        const qint64 longest = m_meter.longestStallMs();
        m_meter.start();
        return longest;
    }

    // Deletes the newest row with its own delete action; until it is gone.
    bool deleteNewest()
    {
        const int before = m_list->count();
        auto* newest = qobject_cast<QNChatMessage*>(m_list->rowWidget(before - 1));
        QTimer::singleShot(0, newest, &QNChatMessage::slot_deleteAction);
        const bool gone = m_meter.measureUntil([&] { return m_list->count() < before; }, kStepTimeoutMs);
        settle();
        return gone;
    }

    int listCount() const { return m_list->count(); }
    int recordsShown() const
    {
        int records = 0;
        for (int row = 0; row < m_list->count(); ++row) {
            const auto* bubble = qobject_cast<const QNChatMessage*>(m_list->rowWidget(row));
            records += bubble && bubble->m_userType != QNChatMessage::User_Time ? 1 : 0;
        }
        return records;
    }
    qint64 residentGrowthKb() const { return residentKb() - m_residentBeforeKb; }

private:
    // Every picture row shows its picture, not the stand-in that a row shows while its picture is decoded.
    bool allShown() const
    {
        for (int row = 0; row < m_list->count(); ++row) {
            const auto* bubble = qobject_cast<const QNChatMessage*>(m_list->rowWidget(row));
            if (bubble && bubble->m_msgType == QNChatMessage::Msg_Picture &&
                bubble->m_thumbPixmap.cacheKey() == BubblePicture::standIn(bubble->m_thumbPixmap.size()).cacheKey()) {
                return false;
            }
        }
        return true;
    }

    // Half a second of the event loop, so that what a step posted runs under the meter.
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        m_meter.measureUntil([&] { return clock.elapsed() >= 500; }, kStepTimeoutMs);
    }

    FakeDaemon m_daemon;
    std::unique_ptr<YvfmPhoneView> m_view; // made once the daemon runs
    TransmissionRecordWidget* m_panel = nullptr;
    BubbleList* m_list = nullptr;
    GuiStallMeter m_meter;
    qint64 m_residentBeforeKb = 0;
};

// The bench's view connected, with the newest rows shown.
bool shownNewest(Bench& bench)
{
    if (!bench.connect() || !bench.open(9)) {
        std::fprintf(stderr, "the newest rows were not shown\n");
        return false;
    }
    return true;
}

int pictures(int rows)
{
    QStringList paths;
    if (!writePictures(QDir::homePath(), rows, &paths) ||
        !seedRecords(rows, QStringLiteral("IMAGE"), [&](int i) { return paths.at(i); })) {
        std::fprintf(stderr, "cannot write the pictures and their records\n");
        return 1;
    }
    Bench bench;
    if (!shownNewest(bench)) {
        return 1;
    }
    result("pictures_open_stall_ms", bench.takeLongestStall());
    int chunks = 0;
    qint64 chunkStall = 0;
    while (bench.recordsShown() < rows) {
        if (bench.olderChunk() < 0 || !bench.picturesOfChunk()) {
            std::fprintf(stderr, "older chunk %d did not come\n", chunks + 1);
            return 1;
        }
        const qint64 stall = bench.takeLongestStall();
        if (++chunks == 1) {
            result("pictures_first_chunk_stall_ms", stall);
        }
        chunkStall = qMax(chunkStall, stall);
        std::fprintf(stderr, "chunk %d: %d rows, stall %lld ms\n", chunks, bench.listCount(),
                     static_cast<long long>(stall));
    }
    result("pictures_chunk_stall_ms", chunkStall);
    result("pictures_rows_shown", bench.listCount());
    bench.resize();
    result("pictures_resize_stall_ms", bench.takeLongestStall());
    return 0;
}

int text(int rows, int shown)
{
    if (!seedRecords(rows, QStringLiteral("TEXT"), [](int i) { return QStringLiteral("text row %1").arg(i); })) {
        std::fprintf(stderr, "cannot write the records\n");
        return 1;
    }
    Bench bench;
    if (!shownNewest(bench)) {
        return 1;
    }
    result("text_open_stall_ms", bench.takeLongestStall());
    qint64 longestStall = 0;
    bool grownReported = false;
    for (int chunk = 1; chunk <= 466; ++chunk) {
        const qint64 cost = bench.olderChunk();
        if (cost < 0) {
            std::fprintf(stderr, "older chunk %d did not come\n", chunk);
            return 1;
        }
        longestStall = qMax(longestStall, bench.takeLongestStall());
        if (chunk == 1) {
            result("text_chunk_1_ms", cost);
        } else if (chunk == 100) {
            result("text_chunk_100_ms", cost);
        } else if (chunk == 466) {
            result("text_chunk_466_ms", cost);
        }
        if (!grownReported && bench.listCount() >= shown) {
            grownReported = true;
            result("text_rows_shown", bench.listCount());
            result("text_resident_growth_kb", bench.residentGrowthKb());
        }
    }
    result("text_chunk_stall_ms", longestStall);
    return 0;
}

QString recordFile()
{
    return QDir::homePath() + QStringLiteral("/.local/share/vorlen/vorlen-pairdesk/pairdesk_transmission_record.db");
}

int held()
{
    if (!seedRecords(20, QStringLiteral("TEXT"), [](int i) { return QStringLiteral("text row %1").arg(i); })) {
        std::fprintf(stderr, "cannot write the records\n");
        return 1;
    }
    Bench bench;
    if (!shownNewest(bench)) {
        return 1;
    }
    HeldFile lock(recordFile());
    if (!lock.hold()) {
        std::fprintf(stderr, "sqlite3 did not hold the record file\n");
        return 1;
    }
    QTest::qWait(300);
    bench.takeLongestStall();
    if (!bench.deleteNewest()) {
        std::fprintf(stderr, "the row was not deleted\n");
        return 1;
    }
    result("held_delete_stall_ms", bench.takeLongestStall());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Utils::addSharedFont();
    const QStringList arguments = app.arguments();
    const QString scenario = arguments.value(1);
    if (scenario == QLatin1String("pictures")) {
        return pictures(arguments.value(2, QStringLiteral("700")).toInt());
    }
    if (scenario == QLatin1String("text")) {
        return text(arguments.value(2, QStringLiteral("10000")).toInt(),
                    arguments.value(3, QStringLiteral("4000")).toInt());
    }
    if (scenario == QLatin1String("held")) {
        return held();
    }
    std::fprintf(stderr, "usage: history_panel_bench pictures [rows] | text [rows] [shown] | held\n");
    return 2;
}
