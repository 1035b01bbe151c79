// The icon loader: every icon has its SVG in the resources, is tinted in exactly the colour
// asked for, is rendered at the device pixel ratio it is shown at (not scaled up from 1×), is
// faded when disabled, a mark keeps its inner colour on any background, and the rows' chevron is
// the one icon rather than a typed character.
#include "ui/icon_loader.h"
#include "ui/info_band.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

using namespace wexa;

Q_DECLARE_METATYPE(wexa::IconStyle)

namespace
{
struct Coverage {
    int opaque = 0;
    int clear = 0;
    int offColour = 0;
};

// How many pixels are fully covered, fully clear, and covered in another colour than rgb.
Coverage coverage(const QImage &image, QRgb rgb)
{
    Coverage c;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) == 0)
                ++c.clear;
            if (qAlpha(pixel) == 255) {
                ++c.opaque;
                if ((pixel & 0xFFFFFF) != (rgb & 0xFFFFFF))
                    ++c.offColour;
            }
        }
    }
    return c;
}

int totalAlpha(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int sum = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            sum += qAlpha(argb.pixel(x, y));
    return sum;
}
} // namespace

class IconLoaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyIconIsInTheResourcesAndDrawsSomething_data()
    {
        QTest::addColumn<IconStyle>("style");
        QTest::newRow("regular") << IconStyle::regular;
        QTest::newRow("filled") << IconStyle::filled;
    }

    void everyIconIsInTheResourcesAndDrawsSomething()
    {
        QFETCH(IconStyle, style);
        const QColor ink(0x20, 0x40, 0x60);
        for (int i = 0; i < kIconCount; ++i) {
            const auto icon = static_cast<Icon>(i);
            const QString path = IconLoader::path(icon, style);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            const Coverage c =
                coverage(IconLoader::pixmap(icon, ink, 24, 2.0).toImage(), ink.rgb());
            QVERIFY2(c.opaque > 20 && c.clear > 20, qPrintable(path));
            QVERIFY2(c.offColour == 0, qPrintable(path));
        }
    }

    void filledAndRegularAreDifferentPictures()
    {
        const QImage regular = IconLoader::pixmap(Icon::Heart, Qt::red, 24, 1.0).toImage();
        const QImage filled =
            IconLoader::pixmap(Icon::Heart, Qt::red, 24, 1.0, IconStyle::filled).toImage();
        QVERIFY(totalAlpha(filled) > totalAlpha(regular) * 3 / 2);
    }

    void pixmapsHaveTheDevicePixelsOfTheirRatio_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("pixels");
        QTest::newRow("1x") << 20 << 1.0 << 20;
        QTest::newRow("150%") << 20 << 1.5 << 30;
        QTest::newRow("150% odd") << 22 << 1.5 << 33;
        QTest::newRow("125%") << 16 << 1.25 << 20;
        QTest::newRow("2x") << 24 << 2.0 << 48;
    }

    void pixmapsHaveTheDevicePixelsOfTheirRatio()
    {
        QFETCH(int, side);
        QFETCH(qreal, ratio);
        QFETCH(int, pixels);
        const QPixmap pixmap = IconLoader::pixmap(Icon::Chat, Qt::black, side, ratio);
        QCOMPARE(pixmap.size(), QSize(pixels, pixels));
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(pixels / ratio, pixels / ratio));
        // Asked again, the cached picture comes back; another ratio is another picture.
        QCOMPARE(IconLoader::pixmap(Icon::Chat, Qt::black, side, ratio).cacheKey(),
                 pixmap.cacheKey());
        QVERIFY(IconLoader::pixmap(Icon::Chat, Qt::black, side, ratio + 0.5).cacheKey() !=
                pixmap.cacheKey());
    }

    void anIconPaintedOnAHighDensityDeviceIsRenderedAtItsPixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("150%") << 1.5;
        QTest::newRow("2x") << 2.0;
    }

    void anIconPaintedOnAHighDensityDeviceIsRenderedAtItsPixels()
    {
        QFETCH(qreal, ratio);
        const int side = 24;
        const int pixels = qRound(side * ratio);
        QImage target(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            IconLoader::icon(Icon::Search, Qt::blue).paint(&painter, QRect(0, 0, side, side));
        }
        const QImage sharp = IconLoader::pixmap(Icon::Search, Qt::blue, side, ratio)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(target.size(), sharp.size());
        QVERIFY(target == sharp);
        // QIcon::pixmap with a ratio: the device pixels, the ratio set.
        const QPixmap asked = IconLoader::icon(Icon::Search, Qt::blue).pixmap(QSize(20, 20), 1.5);
        QCOMPARE(asked.size(), QSize(30, 30));
        QCOMPARE(asked.devicePixelRatio(), 1.5);
    }

    void aMarkShowsItsInnerColourThroughItsCutOuts()
    {
        // The failed mark on a green bubble: a red disc with a white "!", not a green one.
        QImage target(48, 48, QImage::Format_ARGB32_Premultiplied);
        target.fill(QColor(0x07, 0xC1, 0x60));
        {
            QPainter painter(&target);
            IconLoader::paintMark(painter, Icon::Error, QRectF(0, 0, 48, 48), Qt::red, Qt::white);
        }
        // The stroke of the "!" (x 12, y 10 on the 24 grid) and the disc beside it.
        QCOMPARE(target.pixelColor(24, 20), QColor(Qt::white));
        QCOMPARE(target.pixelColor(12, 24), QColor(Qt::red));
    }

    void aDisabledIconIsFaded()
    {
        const QIcon icon = IconLoader::icon(Icon::Delete, Qt::black);
        const int normal = totalAlpha(icon.pixmap(QSize(24, 24), 1.0).toImage());
        const int disabled = totalAlpha(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage());
        QVERIFY(normal > 0);
        QVERIFY(disabled < normal / 2);
    }

    void anInfoRowArrowIsTheChevronIcon()
    {
        InfoRow row(QStringLiteral("备注名"));
        row.setArrow(true);
        const QImage chevron =
            IconLoader::chevron()
                .pixmap(QSize(IconLoader::kChevronSide, IconLoader::kChevronSide))
                .toImage();
        bool found = false;
        for (const QLabel *label : row.findChildren<QLabel *>()) {
            QVERIFY(!label->text().contains(QStringLiteral("›")));
            if (!label->pixmap().isNull() && label->pixmap().toImage() == chevron)
                found = true;
        }
        QVERIFY(found);
    }
};

QTEST_MAIN(IconLoaderTest)
#include "test_icon_loader.moc"
