// ShownView and ViewHost: the phone view as the host shows and drives it.
#include "viewfixture.h"

#include "album/mobilealbumview.h"
#include "history/bubblelist.h"
#include "history/mylabel.h"
#include "history/qnchatmessage.h"
#include "history/transmissionrecordwidget.h"
#include "phoneplace/phoneview.h"
#include "qelu_file_manager/hosthooks.h"

#include <QDBusConnection>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

namespace {

// Wraps a phone view in a 900 by 600 window and finds its inner widgets by walking the Qt object
// tree, so lookups reflect the current page. The host half records each requested directory change
// and sends it back to the view as a new root. It also listens for catalog signals on the session
// bus, which start() must connect before passBarrier() can succeed.
const QString kBarrierEntry = QStringLiteral("barrier");

} // namespace

ShownView::ShownView()
{
    view.widget()->resize(900, 600);
    view.widget()->show();
}

QStackedWidget* ShownView::stack() const
{
    return view.widget()->findChild<QStackedWidget*>();
}

int ShownView::page() const
{
    return stack()->currentIndex();
}

QWidget* ShownView::current() const
{
    return stack()->currentWidget();
}

MobileAlbumView* ShownView::album() const
{
    return qobject_cast<MobileAlbumView*>(current());
}

PhoneView* ShownView::categoryPage() const
{
    // Page 1 of the stack is read whichever page is current; the cast gives null if it holds
    // another type.
    return qobject_cast<PhoneView*>(stack()->widget(1));
}

QString ShownView::shownPhoneName() const
{
    return categoryPage()->findChild<QLabel*>(QStringLiteral("phoneNameLabel"))->text();
}

MyLabel* ShownView::sideHandle() const
{
    return view.widget()->findChild<MyLabel*>();
}

TransmissionRecordWidget* ShownView::panel() const
{
    return view.widget()->findChild<TransmissionRecordWidget*>();
}

QNChatMessage* ShownView::bubbleOf(qulonglong taskId) const
{
    auto* list = panel()->findChild<BubbleList*>();
    for (int row = 0; row < list->count(); ++row) {
        auto* bubble = qobject_cast<QNChatMessage*>(list->rowWidget(row));
        // Time rows are skipped even if their task id matches.
        if (bubble && bubble->m_userType != QNChatMessage::User_Time && bubble->m_taskId == taskId) {
            return bubble;
        }
    }
    return nullptr;
}

ViewHost::ViewHost(FakeDaemon& daemon) : m_daemon(daemon) {}

bool ViewHost::start()
{
    qelu_file_manager::HostHooks::setCdToHandler([this](qelu_file_manager::YvfmBaseView* view, const YvUrl& url) {
        cdTo.append(url.toString());
        auto* phoneView = dynamic_cast<YvfmPhoneView*>(view);
        // The zero timer defers the root change until this handler has returned, and phoneView as
        // context drops the call if the view is destroyed first.
        QTimer::singleShot(0, phoneView, [phoneView, url] { phoneView->setRootUrl(url); });
    });
    return QDBusConnection::sessionBus().connect(
        QStringLiteral("com.vorlen.daemon"), QStringLiteral("/daemon/fileservice"),
        QStringLiteral("com.vorlen.daemon.fileservice"), QStringLiteral("sigListCatalog"), this,
        SLOT(listingCame(QStringList, qulonglong)));
}

bool ViewHost::passBarrier()
{
    const quint64 barrier = ++m_barriersSent;
    // Fails if the emit fails or 5 seconds pass; the third call, for example, waits until
    // m_barriersSeen reaches 3.
    return m_daemon.emitListCatalog({kBarrierEntry}, barrier) &&
           QTest::qWaitFor([&] { return m_barriersSeen >= barrier; }, 5000);
}

void ViewHost::listingCame(const QStringList& entries, qulonglong context)
{
    // Only a list holding exactly the barrier entry counts; ordinary listings leave the counter
    // alone.
    if (entries == QStringList{kBarrierEntry}) {
        m_barriersSeen = context;
    }
}
