// YvfmSideBarPhone: the side-bar entry "My Phone"; YvfmSideBarPhoneItemHandler: its actions, the host's but for
// an empty context menu.
#pragma once

#include "qelu_file_manager/yvfmsidebaritem.h"

class YvfmSideBarPhone : public qelu_file_manager::YvfmSideBarItem
{
public:
    YvfmSideBarPhone(const QIcon& icon, const QString& text, const YvUrl& url, const QString& group);
    ~YvfmSideBarPhone() override;
};

class YvfmSideBarPhoneItemHandler : public qelu_file_manager::YvfmSideBarItemInterface
{
    Q_OBJECT

public:
    explicit YvfmSideBarPhoneItemHandler(QObject* parent = nullptr);

    // A new, empty menu without a parent, which the caller owns.
    QMenu* contextMenu(const qelu_file_manager::YvfmSideBar* sidebar,
                       const qelu_file_manager::YvfmSideBarItem* item) override;
};
