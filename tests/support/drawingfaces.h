// Which faces draw a text: the fallback a font takes for characters its first face lacks shows only in its glyphs.
#pragma once

#include <QFont>
#include <QStringList>

// The family of the face behind each glyph run of text laid out on one line with font.
QStringList drawingFaces(const QFont& font, const QString& text);
