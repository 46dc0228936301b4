// What the stand-in's classes read of the test hooks.
#pragma once

#include "zarn/testhooks.h"

namespace Zarn {
namespace TestHooks {
namespace Internal {

std::optional<ScriptedDrag> scriptedDrag();
void recordDragProgress(int progress);
// Safe from any thread.
bool thumbnailsFail();
// The folder set by setTranslationFolder, "" when none.
QString translationFolder();
// The file set by setOsReleaseFile, "" when none.
QString osReleaseFile();
void recordShowFolder(const QString& path, const QString& startupId);
// Safe from any thread.
void recordShowFileItem(const QString& path);

} // namespace Internal
} // namespace TestHooks
} // namespace Zarn
