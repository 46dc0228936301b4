// The host file manager's shared enumerations.
#pragma once

namespace YvfmGlobal {

enum ClipboardAction
{
    CutAction = 0,
    CopyAction = 1,
    UnknowAction = 2,
};

} // namespace YvfmGlobal
