// drawingFaces: the faces of a text's glyph runs.
#include "drawingfaces.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

QStringList drawingFaces(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        // A font with fallback families names its first face after all of them.
        faces.append(run.rawFont().familyName().section(QLatin1Char(','), 0, 0));
    }
    return faces;
}
