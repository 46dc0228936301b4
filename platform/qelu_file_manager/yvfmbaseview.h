// The host's view interface: the host embeds widget(), hands the view every URL the user opens with setRootUrl,
// and the view asks the host to navigate with requestCdTo.
#pragma once

#include "qelu_file_manager/yvurl.h"

#include <QList>

class QAction;
class QWidget;

namespace qelu_file_manager {

class YvfmBaseView
{
public:
    enum ViewState
    {
        ViewBusy = 0,
        ViewIdle = 1,
    };

    YvfmBaseView() = default;
    virtual ~YvfmBaseView();

    virtual QWidget* widget() const = 0;
    virtual YvUrl rootUrl() const = 0;
    virtual ViewState viewState() const = 0;
    // false: the view cannot show this URL.
    virtual bool setRootUrl(const YvUrl& url) = 0;
    virtual QList<QAction*> toolBarActionList() const = 0;
    virtual void refresh() = 0;

    // Asks the host to show url; the host answers later through setRootUrl.
    void requestCdTo(const YvUrl& url);

    YvfmBaseView(const YvfmBaseView&) = delete;
    YvfmBaseView& operator=(const YvfmBaseView&) = delete;
};

} // namespace qelu_file_manager
