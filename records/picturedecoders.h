// PictureDecoders: the helper processes that decode pictures for this process within the bound, started on first
// use, restarted when they die, ended when the process ends.
#pragma once

#include "scaledpicture.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

struct PictureDecoderSettings
{
    // The helper program, pairdesk-picture-decoder.
    QString program;
    // The most CPU time one picture may take; a helper past it ends itself and the picture is refused. CPU time, not
    // the clock: a busy machine slows a decode down but never refuses it.
    int timeLimitMs = 4000;
    // Helpers decoding first tries at once; more callers wait for one of them. One more helper serves the slow lane.
    int helpers = 2;
    // How long the client and the helper poll for each other's message before they sleep.
    int spinMicroseconds = 150;
    // The CPU time of a picture's first try: a picture that needs more is tried again in the slow lane, so that the
    // first tries of the others never wait behind it for longer.
    int firstTryMs = 1000;
    // The most a picture waits for a helper, or for its own decode asked by another caller; past it, it is refused
    // (and not remembered).
    int waitLimitMs = 5000;
    // How long an idle helper may take to answer its liveness check before it is replaced.
    int livenessMs = 1000;
    // A helper that used no CPU time for this long while decoding is stopped or asleep: it is ended.
    int stallMs = 2000;
};

// Where the helper is installed: the default of both settings files' paths/pictureDecoder.
QString installedPictureDecoder();
// The helper program for a configured path: the environment's PAIRDESK_PICTURE_DECODER, when set, stands in for the
// installed one (tests point it at the build tree).
QString pictureDecoderProgram(const QString& configured);

// The settings of a settings file: paths/pictureDecoder, timers/pictureDecodeTimeoutMs, timers/pictureDecodeSpinUs,
// timers/pictureFirstTryMs, timers/pictureHelperWaitMs, timers/pictureHelperCheckMs, timers/pictureHelperStallMs and
// the count of helpers under helpersKey, read through value.
PictureDecoderSettings pictureDecoderSettingsOf(const std::function<QVariant(const QString& key)>& value,
                                                const QString& helpersKey);

// Where the helpers of this process take their settings from, read again for each picture: the daemon's and the
// plug-ins' settings install theirs when they are loaded. Without a source, the defaults above and the installed
// program (or its stand-in).
void setPictureDecoderSettings(std::function<PictureDecoderSettings()> source);

// Pictures are served so that slow or crafted ones cannot hold the others out:
// - each picture's first try has firstTryMs of CPU time; one that needs more goes to the slow lane, whose one helper
//   decodes such pictures one at a time under timeLimitMs, beside the first tries;
// - the first tries are served requester by requester in turn (a requester is a folder, by default), the newest of a
//   requester's pictures first;
// - a picture refused, unreadable or known to be slow is remembered by its file's identity (device, inode, size and
//   times) or its bytes' digest: asked again, it is answered at once, or sent straight to the slow lane;
// - callers asking for a picture already being decoded wait for that decode's first try; once it is in the slow lane
//   they, and any that come later, are refused at once, so that a crafted picture asked many times holds no caller
//   past one first try;
// - no caller waits for a helper, or for another's decode, longer than waitLimitMs.
class PictureDecoders
{
public:
    static PictureDecoders& instance();
    ~PictureDecoders();

    PictureDecoders(const PictureDecoders&) = delete;
    PictureDecoders& operator=(const PictureDecoders&) = delete;

    // The regular file of descriptor (which this takes and closes) or bytes, decoded by a helper within bound and
    // fitted into edge x edge. A helper that passes the bound or the time limit, or dies, gives a refused picture;
    // so does a wait past the wait limit. requester: whose turn the picture takes among the first tries.
    // Blocking: only ever on a worker.
    ScaledPicture decodeFile(int descriptor, int edge, qint64 bound, const QString& requester = QString());
    ScaledPicture decodeBytes(const QByteArray& bytes, int edge, qint64 bound, const QString& requester = QString());

private:
    class Helper;
    class Keeper;
    class Slot;
    struct Source;
    struct Flight;
    struct Waiter;
    struct Run;
    enum class Lane
    {
        FirstTry = 0,
        Slow = 1,
    };
    enum class Verdict
    {
        Slow,
        Refused,
        Unreadable,
    };
    // What a picture's decode showed: it holds for every edge from edge on (a larger picture takes more).
    struct Remembered
    {
        Verdict verdict = Verdict::Slow;
        int edge = 0;
    };

    PictureDecoders();
    ScaledPicture decode(const Source& input, int edge, qint64 bound, const QString& requester);
    ScaledPicture awaitFlight(const std::shared_ptr<Flight>& flight, int waitLimitMs);
    Run runInLane(Lane lane, const Source& input, int edge, qint64 bound, const QString& requester,
                  const PictureDecoderSettings& settings);
    std::unique_ptr<Helper> readyHelper(const PictureDecoderSettings& settings, qint64 bound);
    void giveBack(std::unique_ptr<Helper> helper, const PictureDecoderSettings& settings);
    void remember(const QByteArray& key, int edge, const Run& run);
    // Under m_mutex: hands free slots to the waiters whose turn it is.
    void grantSlots();

    std::mutex m_mutex; // covers every member below but m_keeper
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Helper>> m_idle;
    int m_busy[2] = {0, 0};
    int m_laneSlots[2] = {1, 1};
    std::list<Waiter*> m_waiting;
    QHash<QString, quint64> m_lastTurns;
    quint64 m_turns = 0;
    quint64 m_arrivals = 0;
    QHash<QByteArray, std::shared_ptr<Flight>> m_flights;
    QHash<QByteArray, Remembered> m_remembered;
    std::deque<QByteArray> m_rememberedOrder;
    std::unique_ptr<Keeper> m_keeper;
};
