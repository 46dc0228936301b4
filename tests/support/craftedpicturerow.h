// CraftedPictureRow: the picture of a row of addCraftedPictureRows in a plug-in's test, written, with the plug-ins'
// decode time limit shortened while it lives.
#pragma once

#include "clientsettingsoverride.h"
#include "craftedpictures.h"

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

    // The current row's picture written into folder. The decode time limit is 4 s meanwhile, so that a decode past
    // it ends within the 5 s that DecodeLimits allows.
    explicit CraftedPictureRow(const QString& folder)
        : m_settings({{QStringLiteral("timers/pictureDecodeTimeoutMs"), 4000}})
    {
        QFETCH(QString, fileName);
        QFETCH(std::function<bool(const QString&)>, write);
        QFETCH(bool, mustShow);
        m_path = QDir(folder).filePath(fileName);
        m_mustShow = mustShow;
        m_written = QDir().mkpath(QFileInfo(m_path).path()) && write(m_path);
    }

    bool written() const { return m_written; }
    const QString& path() const { return m_path; }
    // A normal picture, which must be shown; any other may be refused or shown scaled.
    bool mustShow() const { return m_mustShow; }

private:
    ClientSettingsOverride m_settings;
    QString m_path;
    bool m_mustShow = false;
    bool m_written = false;
};
