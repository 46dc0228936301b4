// Test hooks: state that tests set and the stand-in's classes read; all on the GUI thread except the thumbnail
// switch.
#include "zarn/testhooks_p.h"

#include "zarn/gui/yvguiapplicationhelper.h"

#include <atomic>

namespace Zarn {
namespace TestHooks {

namespace {

struct HookState
{
    QList<ShowFolderCall> shownFolders;
    std::optional<ScriptedDrag> drag;
    QString translationFolder;
    QString osReleaseFile;
    std::atomic<bool> thumbnailsFail{false};
};

HookState& state()
{
    static HookState hooks;
    return hooks;
}

} // namespace

void setThemeType(int type)
{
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

void scriptFileDrag(const std::optional<ScriptedDrag>& drag)
{
    state().drag = drag;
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

} // namespace Internal
} // namespace TestHooks
} // namespace Zarn
