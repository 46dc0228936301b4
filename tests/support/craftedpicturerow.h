// CraftedPictureRow: the picture of a row of addCraftedPictureRows in a plug-in's test, written, with the plug-ins'
// decode time limit set for the row while it lives.
#pragma once

#include "clientsettingsoverride.h"
#include "craftedpictures.h"
#include "decodetimes.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtTest>

#include <functional>

class CraftedPictureRow
{
public:
    // The rows, for the plug-ins' bound.
    static void addRows() { addCraftedPictureRows(ClientSettings::instance().pictureDecodeBytes()); }

    // The current row's picture written into folder. Meanwhile the decode time limit is the row's (decodetimes.h):
    // short where a picture may be refused, so that a runaway decode is seen ended by it; long where it must be
    // shown, so that a busy machine does not refuse it.
    explicit CraftedPictureRow(const QString& folder)
        : m_mustShow(fetchedMustShow()),
          m_settings({{QStringLiteral("timers/pictureDecodeTimeoutMs"), DecodeTimes::limitMs(m_mustShow)}})
    {
        QFETCH(QString, fileName);
        QFETCH(std::function<bool(const QString&)>, write);
        m_path = QDir(folder).filePath(fileName);
        m_written = QDir().mkpath(QFileInfo(m_path).path()) && write(m_path);
    }

    bool written() const { return m_written; }
    const QString& path() const { return m_path; }
    // A normal picture, which must be shown; any other may be refused or shown scaled.
    bool mustShow() const { return m_mustShow; }
    // The decode time limit set for the row.
    int decodeLimitMs() const { return DecodeTimes::limitMs(m_mustShow); }

private:
    static bool fetchedMustShow()
    {
        QFETCH(bool, mustShow);
        return mustShow;
    }

    bool m_mustShow = false;
    ClientSettingsOverride m_settings;
    QString m_path;
    bool m_written = false;
};
