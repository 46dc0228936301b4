// PictureDecoders: the helper processes that decode pictures for this process within the bound, started on first
// use, restarted when they die, ended when the process ends.
#pragma once

#include "scaledpicture.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct PictureDecoderSettings
{
    // The helper program, pairdesk-picture-decoder.
    QString program;
    // The most time one picture may take, waiting for a free helper excluded; a helper past it is killed.
    int timeLimitMs = 4000;
    // Helpers decoding at once; more callers wait for one of them.
    int helpers = 2;
    // How long the client and the helper poll for each other's message before they sleep.
    int spinMicroseconds = 150;
};

// Where the helper is installed: the default of both settings files' paths/pictureDecoder.
QString installedPictureDecoder();
// The helper program for a configured path: the environment's PAIRDESK_PICTURE_DECODER, when set, stands in for the
// installed one (tests point it at the build tree).
QString pictureDecoderProgram(const QString& configured);

// The settings of a settings file: paths/pictureDecoder, timers/pictureDecodeTimeoutMs, timers/pictureDecodeSpinUs
// and the count of helpers under helpersKey, read through value.
PictureDecoderSettings pictureDecoderSettingsOf(const std::function<QVariant(const QString& key)>& value,
                                                const QString& helpersKey);

// Where the helpers of this process take their settings from, read again for each picture: the daemon's and the
// plug-ins' settings install theirs when they are loaded. Without a source, the defaults above and the installed
// program (or its stand-in).
void setPictureDecoderSettings(std::function<PictureDecoderSettings()> source);

class PictureDecoders
{
public:
    static PictureDecoders& instance();
    ~PictureDecoders();

    PictureDecoders(const PictureDecoders&) = delete;
    PictureDecoders& operator=(const PictureDecoders&) = delete;

    // The regular file of descriptor (which this takes and closes) or bytes, decoded by a helper within bound and
    // fitted into edge x edge. A helper that passes the bound or the time limit, or dies, gives a refused picture.
    // Blocking: only ever on a worker.
    ScaledPicture decodeFile(int descriptor, int edge, qint64 bound);
    ScaledPicture decodeBytes(const QByteArray& bytes, int edge, qint64 bound);

private:
    struct Helper;
    struct Source;

    PictureDecoders() = default;
    ScaledPicture decode(const Source& input, int edge, qint64 bound);
    std::unique_ptr<Helper> take(const PictureDecoderSettings& settings, qint64 bound);
    void giveBack(std::unique_ptr<Helper> helper, int helpers);

    std::mutex m_mutex; // covers m_idle and m_busy
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<Helper>> m_idle;
    int m_busy = 0;
};
