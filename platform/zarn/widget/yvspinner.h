// The toolkit's busy indicator: a ring of dots that turns while playing.
#pragma once

#include <QTimer>
#include <QWidget>

namespace Zarn {
namespace Widget {

class YvSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit YvSpinner(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isPlaying() const { return m_timer.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace Widget
} // namespace Zarn
