// YvfmSideBarItem: the entry's URL, group and handler name as item data; the handler's defaults.
#include "qelu_file_manager/yvfmsidebaritem.h"

namespace qelu_file_manager {

namespace {

// Qt::UserRole is 256, so these roles are 257, 258 and 259, clear of the roles under which Qt
// itself stores the item's text and icon.
enum Role
{
    UrlRole = Qt::UserRole + 1,
    GroupRole,
    HandlerRole,
};

} // namespace

YvfmSideBarItem::YvfmSideBarItem(const QIcon& icon, const QString& text, const YvUrl& url, const QString& group)
    : YvStandardItem(icon, text)
{
    // YvUrl is not a built-in QVariant type; fromValue can wrap it because yvurl.h declares it as
    // a metatype.
    setData(QVariant::fromValue(url), UrlRole);
    setData(group, GroupRole);
}

YvfmSideBarItem::~YvfmSideBarItem() = default;

YvUrl YvfmSideBarItem::url() const
{
    return data(UrlRole).value<YvUrl>();
}

QString YvfmSideBarItem::group() const
{
    return data(GroupRole).toString();
}

void YvfmSideBarItem::setRegisteredHandler(const QString& name)
{
    setData(name, HandlerRole);
}

QString YvfmSideBarItem::registeredHandler() const
{
    // Until setRegisteredHandler has been called the role holds no data, and toString turns that
    // into an empty string.
    return data(HandlerRole).toString();
}

YvfmSideBarItemInterface::YvfmSideBarItemInterface(QObject* parent) : QObject(parent) {}

void YvfmSideBarItemInterface::cdAction(const YvfmSideBar*, const YvfmSideBarItem*) {}

QMenu* YvfmSideBarItemInterface::contextMenu(const YvfmSideBar*, const YvfmSideBarItem*)
{
    return nullptr;
}

void YvfmSideBarItemInterface::rename(const YvfmSideBarItem*, const QString&) {}

} // namespace qelu_file_manager
