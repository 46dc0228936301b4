// The window check's picture rules on a screen drawn at scale 2: a picture drawn from fewer of its own pixels than
// the device pixels it covers is found, whether a label or the widget's own paint code draws it; one made at the
// screen's ratio passes. A stand-in where a picture belongs is found.
#include "windowtextcheck.h"

#include <QLabel>
#include <QPainter>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Paint = std::function<void(QPainter&)>;
using MakeWindow = std::function<QWidget*()>;

constexpr int kEdge = 32;

class PaintingWidget : public QWidget
{
public:
    explicit PaintingWidget(Paint paint) : m_paint(std::move(paint)) { setFixedSize(kEdge * 2, kEdge * 2); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    Paint m_paint;
};

// A picture of edge x edge pixels for ratio: it covers edge / ratio device-independent pixels.
QPixmap picture(int edge, qreal ratio)
{
    QPixmap pixmap(edge, edge);
    pixmap.fill(QColor(40, 120, 200));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QWidget* label(const QPixmap& pixmap, bool scaled)
{
    auto* shown = new QLabel;
    shown->setFixedSize(kEdge, kEdge);
    shown->setScaledContents(scaled);
    shown->setPixmap(pixmap);
    return shown;
}

QWidget* painting(Paint paint)
{
    return new PaintingWidget(std::move(paint));
}

} // namespace

Q_DECLARE_METATYPE(MakeWindow)

class TestStretchedPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void found_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::addColumn<bool>("stretched");
        QTest::newRow("label, 1x picture") << MakeWindow([] { return label(picture(kEdge, 1), false); }) << true;
        QTest::newRow("label, 2x picture") << MakeWindow([] { return label(picture(kEdge * 2, 2), false); }) << false;
        QTest::newRow("scaled label, 1x picture") << MakeWindow([] { return label(picture(kEdge, 1), true); }) << true;
        QTest::newRow("scaled label, 2x picture")
            << MakeWindow([] { return label(picture(kEdge * 2, 1), true); }) << false;
        QTest::newRow("painted 1x pixmap") << MakeWindow([] {
            return painting(
                [](QPainter& painter) { painter.drawPixmap(QRect(0, 0, kEdge, kEdge), picture(kEdge, 1)); });
        }) << true;
        QTest::newRow("painted image smaller than its place") << MakeWindow([] {
            return painting([](QPainter& painter) {
                painter.drawImage(QRect(0, 0, kEdge, kEdge), picture(kEdge * 2 - 10, 1).toImage());
            });
        }) << true;
        QTest::newRow("painted 2x pixmap") << MakeWindow([] {
            return painting([](QPainter& painter) { painter.drawPixmap(QPoint(0, 0), picture(kEdge * 2, 2)); });
        }) << false;
    }

    void found()
    {
        QFETCH(MakeWindow, make);
        QFETCH(bool, stretched);
        const std::unique_ptr<QWidget> window(make());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList faults = WindowTextCheck::stretchedPictures(window.get());
        QVERIFY2(faults.isEmpty() != stretched, qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A window that shows a grey stand-in or nothing where its picture belongs is found; one showing it passes.
    void standInFound_data()
    {
        QTest::addColumn<QColor>("shown");
        QTest::addColumn<bool>("standIn");
        QTest::newRow("the picture") << QColor(40, 120, 200) << false;
        QTest::newRow("a grey stand-in") << QColor(Qt::lightGray) << true;
        QTest::newRow("an empty place") << QColor(Qt::transparent) << true;
    }

    void standInFound()
    {
        QFETCH(QColor, shown);
        QFETCH(bool, standIn);
        QPixmap pixmap(kEdge * 2, kEdge * 2);
        pixmap.fill(shown);
        pixmap.setDevicePixelRatio(2);
        const std::unique_ptr<QWidget> window(label(pixmap, false));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString fault = WindowTextCheck::standInPicture(window.get(), QColor(40, 120, 200));
        QVERIFY2(fault.isEmpty() != standIn, qPrintable(fault));
    }
};

QTEST_MAIN(TestStretchedPictures)
#include "tst_stretched_pictures.moc"
