// RoNotifyService skeleton: keeps its folder.
#include "ronotifyservice.h"

RoNotifyService::RoNotifyService(const QString& rootPath, QObject* parent) : QThread(parent), m_rootPath(rootPath) {}
