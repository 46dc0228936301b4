// The host's side-bar entry of a place, and the interface through which the host serves an entry's actions.
#pragma once

#include "qelu_file_manager/yvurl.h"
#include "zarn/widget/yvstandarditem.h"

#include <QObject>

class QMenu;

namespace qelu_file_manager {

class YvfmSideBar;

class YvfmSideBarItem : public Zarn::Widget::YvStandardItem
{
public:
    YvfmSideBarItem(const QIcon& icon, const QString& text, const YvUrl& url, const QString& group);
    ~YvfmSideBarItem() override;

    YvUrl url() const;
    QString group() const;
    // The name of the handler type that serves this item's actions.
    void setRegisteredHandler(const QString& name);
    QString registeredHandler() const;
};

class YvfmSideBarItemInterface : public QObject
{
    Q_OBJECT

public:
    explicit YvfmSideBarItemInterface(QObject* parent = nullptr);

    // The host's defaults: opening shows the item's URL, renaming changes nothing, no menu.
    virtual void cdAction(const YvfmSideBar* sidebar, const YvfmSideBarItem* item);
    virtual QMenu* contextMenu(const YvfmSideBar* sidebar, const YvfmSideBarItem* item);
    virtual void rename(const YvfmSideBarItem* item, const QString& name);
};

} // namespace qelu_file_manager
