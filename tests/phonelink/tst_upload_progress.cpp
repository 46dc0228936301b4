// UploadProgress and the pause after a large body: the percents an upload reports and when.
#include "phonelink/uploadprogress.h"

#include <gtest/gtest.h>

namespace {

// Feeds the body in blocks of blockBytes and collects every percent reported.
QList<int> percentsOf(qint64 length, qint64 offset, qint64 blockBytes)
{
    UploadProgress progress(length, offset);
    QList<int> percents;
    while (progress.remaining() > 0) {
        percents += progress.advance(qMin(blockBytes, progress.remaining()));
    }
    return percents;
}

} // namespace

TEST(UploadProgress, SmallFileReportsOnceAtItsEnd)
{
    UploadProgress progress(3000, 0);
    EXPECT_EQ(progress.advance(1024), QList<int>());
    EXPECT_EQ(progress.advance(1024), QList<int>());
    EXPECT_EQ(progress.advance(952), QList<int>{100});
    EXPECT_EQ(progress.remaining(), 0);
}

TEST(UploadProgress, ChecksEveryMillionBytesWhateverTheBlockSize)
{
    for (const qint64 block : {qint64(1024), qint64(64 * 1024), qint64(1000000)}) {
        EXPECT_EQ(percentsOf(2048000, 0, block), (QList<int>{50, 100})) << block;
    }
}

TEST(UploadProgress, ResumedPartCountsInThePercent)
{
    EXPECT_EQ(percentsOf(2048000, 1000, 64 * 1024), (QList<int>{51, 100}));
    // The phone held all but the last block: one percent, at the end.
    EXPECT_EQ(percentsOf(2048000, 2047000, 1024), QList<int>{100});
}

TEST(UploadProgress, PercentsOnlyRise)
{
    // 1,024,000 of 100,000,000,000 bytes is below one percent but starts it; later checks of the same percent send
    // nothing.
    UploadProgress progress(100000000000, 0);
    EXPECT_EQ(progress.advance(1024000), QList<int>{1});
    EXPECT_EQ(progress.advance(1024000), QList<int>());
}

TEST(UploadProgress, PauseAfterBody)
{
    EXPECT_EQ(uploadEndPauseSeconds(0), 0);
    EXPECT_EQ(uploadEndPauseSeconds(100000000), 0);
    EXPECT_EQ(uploadEndPauseSeconds(100000001), 1);
    EXPECT_EQ(uploadEndPauseSeconds(199999999), 1);
    EXPECT_EQ(uploadEndPauseSeconds(250000000), 2);
    EXPECT_EQ(uploadEndPauseSeconds(2000000000), 15);
}

TEST(BatchProgress, FailedAttemptIsCountedOnceAndPercentsStayWithin100)
{
    // 1,024,000 of 2,048,000 bytes delivered before the run.
    BatchProgress progress(3072000, 1024000);
    progress.startAttempt(0);
    EXPECT_EQ(progress.advance(1024000), 67);
    // The attempt failed; the next one resumes where the phone held 512,000 bytes.
    progress.startAttempt(512000);
    EXPECT_EQ(progress.advance(1024000), 84);
    progress.fileDelivered();
    // Checks come by the bytes of the run, not of the attempt.
    EXPECT_EQ(progress.advance(1000), -1);
    EXPECT_EQ(progress.advance(1023000), 100);
    EXPECT_EQ(progress.advance(1024000), -1);
}
