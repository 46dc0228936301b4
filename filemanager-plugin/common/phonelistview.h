// PhoneListView: the tile list of the phone root page; of the keyboard it only takes the paste key sequence.
#pragma once

#include <QListView>
#include <QUrl>

class PhoneListView : public QListView
{
    Q_OBJECT

public:
    explicit PhoneListView(QWidget* parent = nullptr);

    // Emits sigPasteToPhone with the local files among urls, in order (possibly none).
    void pasteToPhone(const QList<QUrl>& urls);

    // The clipboard's URL list; empty when it holds none.
    static QList<QUrl> clipboardUrls();

signals:
    void sigPasteToPhone(const QStringList& fileList);

protected:
    // The paste key sequence pastes the clipboard's URLs; every other key is swallowed, so the list offers no
    // keyboard navigation.
    void keyPressEvent(QKeyEvent* event) override;
};
