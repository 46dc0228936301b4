// DocumentRelayWidget: the pop-up of any other file from the phone: its type icon, its name and a "View Location"
// button.
#pragma once

#include "relaybasewidget.h"

class QFileInfo;
class QLabel;

class DocumentRelayWidget : public RelayBaseWidget
{
    Q_OBJECT

public:
    // Not deleted on close: the owner shows it again for every file.
    explicit DocumentRelayWidget(QWidget* parent = nullptr);

    // Keeps path for "View Location", shows the file name as plain text and the icon of the file's type (the generic
    // one for a name of no known type). An empty path changes nothing.
    void setDocumentLabel(const QString& path);
    // The icon-theme name of the type that the file name alone tells ("application/pdf" gives "application-pdf");
    // "" when the name tells none.
    static QString getIconName(const QFileInfo& info);

private slots:
    void slot_openFilePathBtn();

private:
    void initUI();

    QLabel* m_fileIconLabel = nullptr;
    Zarn::Widget::YvLabel* m_fileNameLabel = nullptr;
    Zarn::Widget::YvSuggestButton* m_locationBtn = nullptr;
    QString m_filePath;
    QString m_fileName;
};
