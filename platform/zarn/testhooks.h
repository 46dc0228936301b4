// Test hooks of the toolkit stand-in: the theme, recorded show-folder calls, scripted file drags and their progress,
// the translation folder, failing thumbnails and the OS release file. Product code never calls them.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Zarn {
namespace TestHooks {

// Sets the theme type (1 light, 2 dark); themeTypeChanged goes out when it differs from the current one.
void setThemeType(int type);

struct ShowFolderCall
{
    QString path;
    QString startupId;

    bool operator==(const ShowFolderCall& other) const { return path == other.path && startupId == other.startupId; }
};
// The calls of YvDesktopServices::showFolder made on the offscreen platform, where nothing is started; oldest
// first.
QList<ShowFolderCall> shownFolders();
void clearShownFolders();

struct ShowFileItemCall
{
    QString path;
    bool onMainThread = false; // made on the application's thread
};
// The calls of YvDesktopServices::showFileItem made on the offscreen platform; oldest first.
QList<ShowFileItemCall> shownFileItems();
void clearShownFileItems();

struct ScriptedDrag
{
    QUrl targetUrl;
    Qt::DropAction action;
    // Runs inside exec, after targetUrl was reported, while the drag is still running.
    std::function<void()> whileDragging;
};
// Every later YvFileDrag::exec reports targetUrl through its server, runs whileDragging, then returns action (no
// action when whileDragging deleted the drag), without a real drag; std::nullopt brings real drags back.
void scriptFileDrag(const std::optional<ScriptedDrag>& drag);
// The values given to YvFileDragServer::setProgress, by any server; oldest first.
QList<int> fileDragProgress();
void clearFileDragProgress();

// The folder that YvApplication::loadTranslator reads; "" brings back "/usr/share/<application name>/translations".
void setTranslationFolder(const QString& folder);

// While set, YvThumbnailProvider::createThumbnail makes nothing and returns "".
void setThumbnailsFail(bool fail);

// The OS release file that YvSysInfo reads; "" brings back "/etc/os-release".
void setOsReleaseFile(const QString& path);

} // namespace TestHooks
} // namespace Zarn
