// PhoneView: the root page of a paired phone: the header ("Files", the phone's name, "Disconnect") over the
// category tiles; local files dropped or pasted on the page are sent to the phone.
#pragma once

#include <QStringList>
#include <QWidget>

class PageUploads;
class PhoneListView;
class PhoneModel;
class QLabel;
class QVBoxLayout;

class PhoneView : public QWidget
{
    Q_OBJECT

public:
    explicit PhoneView(QWidget* parent = nullptr);
    ~PhoneView() override;

    PhoneListView* view() const { return m_listView; }
    // An empty name keeps the previous one. The name is shown as plain text.
    void setPhoneInfo(const QString& name);
    // Hides the name below 270 px of page width; above, elides it to width - 270 px.
    void setPhoneInfoWidth(int width);
    // The tiles show only while the phone belongs to the desktop user's account.
    void setSameTesselIdFlag(bool same);

    // Sends the files (folders as every file below them) with context 0: fewer than 3 singly, else as one batch;
    // nothing to send reports an unsendable folder.
    void sendToPhone(const QStringList& paths);

    static const QList<int> iconsizes;

signals:
    void sig_goWidget(const QString& name);
    void sig_disconnect();

public slots:
    void slot_disconnectBtn_clicked();
    // The "Paste" menu over the empty area of the list; none over a tile.
    void contextMenu(const QPoint& pos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initUi();
    QLayout* initHeader();
    void initList();
    void initViewListenDBUS();

    QVBoxLayout* m_mainLayout = nullptr;
    PhoneListView* m_listView = nullptr;
    PhoneModel* m_model = nullptr;
    QLabel* m_phoneNameLabel = nullptr;
    // Dropped and pasted files and folders on their way to the phone; they outlive the page.
    PageUploads* m_uploads = nullptr;
    QString m_phoneName;
    // What the header's other parts take of the page's width before the phone's name.
    int m_nameReservedWidth = 0;
    QVBoxLayout* m_phoneNameLayout = nullptr;
};
