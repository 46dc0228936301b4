// The host file manager's file operations offered to plug-ins.
#pragma once

#include "qelu_file_manager/yvfmglobal.h"
#include "qelu_file_manager/yvurl.h"

#include <QList>

class QObject;

class YvFileService
{
public:
    static YvFileService* instance();

    // Pastes list into the folder target as a cut or a copy; the host runs it with its own progress and conflict
    // handling and answers at once whether it took the job. The stand-in only records the call (HostHooks).
    bool pasteFile(const QObject* sender, YvfmGlobal::ClipboardAction action, const YvUrl& target,
                   const QList<YvUrl>& list);

private:
    YvFileService() = default;
};
