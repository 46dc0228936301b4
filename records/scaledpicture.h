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
    // The outcome of an earlier or a concurrent decode of the same picture, given again without one of its own: a
    // caller that reports outcomes need not report it again, so that a picture asked over and over fills no log.
    bool repeated = false;
};

// The picture of device, from its start, fitted into edge x edge (never enlarged), its orientation applied. A file is
// read through a descriptor of its own; any other device is read whole first, and one holding more than
// maxDecodedBytes is refused.
//
// Blocking: a helper process decodes it (PictureDecoders) while the calling thread waits, which may take seconds.
// Never call it on a GUI thread or the daemon's main thread; run it on a worker and hand the image over.
//
// maxDecodedBytes bounds the memory of the whole decode and scaling: the helper runs under an address-space limit of
// that much past what its libraries take, and within the time limit of its settings. Callers pass their settings'
// bound: DaemonSettings::pictureDecodeBytes in the daemon, ClientSettings::pictureDecodeBytes in the plug-ins
// (256 MiB each). A picture whose decode passes either limit, or ends the helper in any other way, comes back
// refused: a null image and tooLarge; so does one that waited past the wait limit for a helper. A JPEG is decoded
// scaled (down to an eighth of each side) and an SVG painted at the size asked; other formats decode whole. A picture
// refused or unreadable is remembered and answered at once when asked again (PictureDecoders).
//
// PNG, JPEG, GIF, BMP, ICO and SVG are decoded, told by their content, never by a name. Any other content comes back as
// a picture that cannot be read: a null image, tooLarge false.
ScaledPicture readScaledPicture(QIODevice& device, int edge, qint64 maxDecodedBytes);
// The same for the file at path; a file that cannot be opened cannot be read.
ScaledPicture readScaledPicture(const QString& path, int edge, qint64 maxDecodedBytes);
