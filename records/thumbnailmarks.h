// pngTextMarks: the text marks of a PNG thumbnail ("Thumb::URI", "Thumb::MTime"), read from its chunks without
// decoding the picture.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The texts of the keys among the PNG file's text chunks (tEXt, zTXt, iTXt), by key; a key without a chunk, or with
// a text longer than a mark can be, is missing. Only the chunk headers are read, and the chunks of the keys asked;
// a compressed text is inflated no further than a mark can reach, so a file of any size or content costs a few
// kilobytes. Empty when the file cannot be read or is no PNG.
//
// A thumbnail in the desktop's shared cache is anybody's file: its marks are read this way, and its picture only by
// the bounded decoder.
QHash<QString, QString> pngTextMarks(const QString& path, const QStringList& keys);
