// What the phone view tests share: a view as the host shows it, the host's navigation fed back into the views, and
// a marker signal after which the fake daemon's earlier signals have reached every receiver.
#pragma once

#include "fakedaemon.h"
#include "phoneplace/yvfmphoneview.h"

#include <QObject>
#include <QStringList>

class MobileAlbumView;
class MyLabel;
class PhoneView;
class QNChatMessage;
class QStackedWidget;
class TransmissionRecordWidget;

struct ShownView
{
    YvfmPhoneView view;
    ShownView();
    QStackedWidget* stack() const;
    int page() const;
    QWidget* current() const;
    MobileAlbumView* album() const;
    PhoneView* categoryPage() const;
    QString shownPhoneName() const;
    MyLabel* sideHandle() const;
    TransmissionRecordWidget* panel() const;
    // The panel's row of the record of taskId; null without one.
    QNChatMessage* bubbleOf(qulonglong taskId) const;
};

class ViewHost : public QObject
{
    Q_OBJECT

public:
    explicit ViewHost(FakeDaemon& daemon);

    // Feeds every requestCdTo of a view back into its setRootUrl, queued, as the host does, and listens for the
    // markers; false when the bus refused.
    bool start();
    // Sends a marker "sigListCatalog" and waits until it came back: the fake's signals before it have reached every
    // receiver of the connection. Its small contexts are no page's.
    bool passBarrier();

    // The URLs of requestCdTo, oldest first.
    QStringList cdTo;

private slots:
    void listingCame(const QStringList& entries, qulonglong context);

private:
    FakeDaemon& m_daemon;
    quint64 m_barriersSent = 0;
    quint64 m_barriersSeen = 0;
};
