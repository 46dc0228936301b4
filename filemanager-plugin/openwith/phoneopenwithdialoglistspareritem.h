// PhoneOpenWithDialogListSparerItem: a section heading of the open-with dialog, a line above a title.
#pragma once

#include <QWidget>

class PhoneOpenWithDialogListSparerItem : public QWidget
{
public:
    explicit PhoneOpenWithDialogListSparerItem(const QString& title, QWidget* parent = nullptr);
};
