// YvfmSideBarPhone and its handler.
#include "yvfmsidebarphone.h"

#include <QMenu>

YvfmSideBarPhone::YvfmSideBarPhone(const QIcon& icon, const QString& text, const YvUrl& url, const QString& group)
    : YvfmSideBarItem(icon, text, url, group)
{
    // The host finds the entry's handler by this name, so YvfmSideBarPhoneItemHandler has to be
    // registered under the same one.
    setRegisteredHandler(QStringLiteral("__phone"));
    // Replaces the whole set of flags: without the drag, drop and edit flags, the entry can just
    // be selected.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
}

YvfmSideBarPhone::~YvfmSideBarPhone() = default;

YvfmSideBarPhoneItemHandler::YvfmSideBarPhoneItemHandler(QObject* parent) : YvfmSideBarItemInterface(parent) {}

QMenu* YvfmSideBarPhoneItemHandler::contextMenu(const qelu_file_manager::YvfmSideBar*,
                                                const qelu_file_manager::YvfmSideBarItem*)
{
    return new QMenu;
}
