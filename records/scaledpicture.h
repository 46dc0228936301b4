// readScaledPicture: a picture from a phone or a peer, decoded within a memory bound and scaled down.
#pragma once

#include <QImage>

class QIODevice;
class QString;

struct ScaledPicture
{
    // The picture fitted into edge x edge; null when it was refused or could not be read.
    QImage image;
    // Refused: decoding would have taken more than the bound. Nothing was decoded.
    bool tooLarge = false;
    // The picture's own size, its orientation applied; invalid when it was refused or could not be read.
    QSize sourceSize;
};

// The picture of device, from its start, fitted into edge x edge (never enlarged), its orientation applied. The
// device must be open and random-access (a file, a buffer): the headers are read before the picture.
//
// Blocking: it reads and decodes on the calling thread, which may take seconds. Never call it on a GUI thread or
// the daemon's main thread; run it on a worker and hand the image over.
//
// maxDecodedBytes bounds the memory of the whole decode and scaling: every buffer that the toolkit's reader and the
// scaling hold at once, counted from the picture's headers before anything is decoded (every frame and the canvas
// of a GIF, every entry of an ICO by its own header, a progressive JPEG's coefficients, a 16-bit PNG at 8 bytes a
// pixel). Callers pass their settings' bound: DaemonSettings::pictureDecodeBytes in the daemon,
// ClientSettings::pictureDecodeBytes in the plug-ins (256 MiB each). A picture past it comes back refused: a null
// image and tooLarge. A JPEG is decoded scaled (down to an eighth of each side), so a photo far larger than the bound
// in pixels still decodes; other formats decode whole.
//
// Only PNG, JPEG, GIF (its first frame), ICO (its first entry) and BMP are decoded, told by their content, never by
// a name. Any other content, or headers that cannot be read, comes back as a picture that cannot be read: a null
// image, tooLarge false.
ScaledPicture readScaledPicture(QIODevice& device, int edge, qint64 maxDecodedBytes);
// The same for the file at path; a file that cannot be opened cannot be read.
ScaledPicture readScaledPicture(const QString& path, int edge, qint64 maxDecodedBytes);
// Whether readScaledPicture would refuse the picture at path as too large, told from its headers alone, without
// decoding: for a caller that hands the picture to a decoder of its own once it is known to fit. A picture whose
// cost cannot be told (another format, headers that cannot be read, no such file) is not.
bool exceedsDecodeBound(const QString& path, int edge, qint64 maxDecodedBytes);
