// DiscoveryRulesPicture: a small drawing of the discovery settings dialog for the send dialog's tip.
#pragma once

#include <QWidget>

// The dialog's title and its rows in the dialog's own words, as the user finds them there: the local network's three
// choices with the first one taken, and the remote switch on. Drawn, so it is sharp at any scale and speaks the
// dialog's language.
class DiscoveryRulesPicture : public QWidget
{
    Q_OBJECT

public:
    explicit DiscoveryRulesPicture(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
