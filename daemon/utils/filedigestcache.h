// cachedFileSha1Hex, cachedFileMd5Hex: a file's digest, read again only when the file's size or modification time
// changed; the digests of the most recently asked files are kept, and one thread at a time reads a file.
#pragma once

#include <QString>

#include <functional>

class QFile;

// Lowercase hex; empty when the file cannot be read. Safe on any thread.
QString cachedFileSha1Hex(const QString& path);
// The MD5 of file, open for reading, that path names; the same rules. Empty as soon as abandoned() holds, asked
// while the file is read and while another thread reads it.
QString cachedFileMd5Hex(QFile& file, const QString& path, const std::function<bool()>& abandoned = {});
