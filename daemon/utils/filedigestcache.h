// cachedFileSha1Hex: a file's SHA-1, read again only when the file's size or modification time changed.
#pragma once

#include <QString>

// Lowercase hex; empty when the file cannot be read. Safe on any thread.
QString cachedFileSha1Hex(const QString& path);
