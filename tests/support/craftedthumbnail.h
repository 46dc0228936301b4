// Crafted thumbnails in the desktop's shared cache: the crafted PNG of text chunks that inflate to hundreds of
// megabytes, left where a file's large thumbnail goes, with or without the marks that make it the file's current one.
//
// API:
//   largeThumbnailPath(file)      "<HOME>/.cache/thumbnails/large/<MD5 of the file's URI>.png", by the freedesktop
//   rule; withMarks(png, file)          the PNG with "Thumb::URI" and "Thumb::MTime" of file as its last text chunks;
//   writeCraftedThumbnail(f, m)   the crafted PNG of 771 KB as f's large thumbnail, marked current for f when m.
#pragma once

#include <QByteArray>
#include <QString>

QByteArray pngWithKeptText();
QString largeThumbnailPath(const QString& file);
QByteArray withMarks(const QByteArray& png, const QString& file);
bool writeCraftedThumbnail(const QString& file, bool marked);
