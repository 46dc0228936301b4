// ItemInfo: one entry of a phone page model; stays on the GUI thread.
#pragma once

#include <QString>

struct ItemInfo
{
    QString name;
    QString kind; // "userdir", "splitter", "widget" or "folder"
    QString iconName;
    QString path; // on the phone; empty for the root categories
};
