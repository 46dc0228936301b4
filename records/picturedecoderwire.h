// What the picture decoder helper and its clients say to each other over their socket pair.
#pragma once

#include <QtGlobal>

namespace PictureDecoderWire {

constexpr quint32 kRequestMagic = 0x50445251; // "PDRQ"
constexpr quint32 kAnswerMagic = 0x50444157;  // "PDAW"
// The largest edge asked for: an answer never holds more than kMaxEdge x kMaxEdge pixels of 8 bytes.
constexpr int kMaxEdge = 4096;
constexpr int kMaxBytesPerPixel = 8;

enum class Input : quint32
{
    // The picture is the regular file whose descriptor comes with the request.
    File = 1,
    // The picture's byteCount bytes follow the request.
    Bytes = 2,
};

struct Request
{
    quint32 magic = kRequestMagic;
    Input input = Input::File;
    qint32 edge = 0;
    // CPU milliseconds the decode may take before the helper ends itself (SIGPROF).
    qint32 cpuMilliseconds = 0;
    // How long the helper polls for the next request, after its answer, before it sleeps.
    qint32 spinMicroseconds = 0;
    qint32 reserved = 0;
    quint64 byteCount = 0;
};

enum class Outcome : quint32
{
    Shown = 1,
    Unreadable = 2,
    TooLarge = 3,
    // The liveness check: sent alone, as soon as a request came, before its bytes are read and it is decoded.
    Alive = 4,
};

// Followed, when shown, by height x bytesPerLine bytes of a QImage of format (one without a colour table).
struct Answer
{
    quint32 magic = kAnswerMagic;
    Outcome outcome = Outcome::Unreadable;
    qint32 sourceWidth = 0;
    qint32 sourceHeight = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    qint32 bytesPerLine = 0;
};

} // namespace PictureDecoderWire
