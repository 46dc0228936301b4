// Test hooks: state that tests set and the stand-in's classes read; all on the GUI thread except the thumbnail
// switch and the shown file items.
#include "zarn/testhooks_p.h"

#include "zarn/gui/yvguiapplicationhelper.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <atomic>

namespace Zarn {
namespace TestHooks {

namespace {

// Keeps what tests script and what the toolkit's classes record in one shared state object. The
// public functions set, read and clear it; those in Internal are the side the toolkit's classes
// use. Most fields have no lock and rely on being used from one thread, while the thumbnail switch
// is atomic and the shown items have a mutex.
struct HookState
{
    QList<ShowFolderCall> shownFolders;
    std::optional<ScriptedDrag> drag;
    QList<int> dragProgress;
    QString translationFolder;
    QString osReleaseFile;
    std::atomic<bool> thumbnailsFail{false};
    QMutex itemsMutex; // covers shownItems
    QList<ShowFileItemCall> shownItems;
};

HookState& state()
{
    // Built on the first use, so no order of static initialisation matters.
    static HookState hooks;
    return hooks;
}

} // namespace

void setThemeType(int type)
{
    // The number is cast unchecked, so callers must pass a valid ColorType value. The setter is
    // private and reachable here through the friend declaration.
    Gui::YvGuiApplicationHelper::instance()->setThemeType(static_cast<Gui::YvGuiApplicationHelper::ColorType>(type));
}

QList<ShowFolderCall> shownFolders()
{
    return state().shownFolders;
}

void clearShownFolders()
{
    state().shownFolders.clear();
}

QList<ShowFileItemCall> shownFileItems()
{
    QMutexLocker lock(&state().itemsMutex);
    // The returned copy is made before the lock is released, so the caller can read it while other
    // threads go on recording.
    return state().shownItems;
}

void clearShownFileItems()
{
    QMutexLocker lock(&state().itemsMutex);
    state().shownItems.clear();
}

void scriptFileDrag(const std::optional<ScriptedDrag>& drag)
{
    // The script stays in force for later drags until it is replaced or reset with std::nullopt;
    // reading it does not use it up.
    state().drag = drag;
}

QList<int> fileDragProgress()
{
    return state().dragProgress;
}

void clearFileDragProgress()
{
    state().dragProgress.clear();
}

void setTranslationFolder(const QString& folder)
{
    state().translationFolder = folder;
}

void setThumbnailsFail(bool fail)
{
    state().thumbnailsFail = fail;
}

void setOsReleaseFile(const QString& path)
{
    state().osReleaseFile = path;
}

namespace Internal {

std::optional<ScriptedDrag> scriptedDrag()
{
    return state().drag;
}

void recordDragProgress(int progress)
{
    state().dragProgress.append(progress);
}

bool thumbnailsFail()
{
    return state().thumbnailsFail;
}

QString translationFolder()
{
    return state().translationFolder;
}

QString osReleaseFile()
{
    return state().osReleaseFile;
}

void recordShowFolder(const QString& path, const QString& startupId)
{
    state().shownFolders.append({path, startupId});
}

void recordShowFileItem(const QString& path)
{
    const QCoreApplication* application = QCoreApplication::instance();
    // False as well when no application object exists. It must be worked out here, in the calling
    // thread, as the list does not keep the thread itself.
    const bool onMainThread = application && QThread::currentThread() == application->thread();
    QMutexLocker lock(&state().itemsMutex);
    state().shownItems.append({path, onMainThread});
}

} // namespace Internal
} // namespace TestHooks
} // namespace Zarn
