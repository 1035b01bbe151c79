// QR codes: what libqrencode draws, zxing-cpp reads back, for both code formats and at any
// scale of the on-screen view (whose modules stay pure black and white); an image without a
// code is reported, and a friend code image runs the scan screen's search.

#include "test_social_fixture.h"

#include "contacts/code_reader.h"
#include "contacts/scan_page.h"
#include "ui/qr_code.h"

#include <QLineEdit>
#include <QPainter>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
bool onlyBlackAndWhite(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (line[x] != 0 && line[x] != 255)
                return false;
        }
    }
    return true;
}
} // namespace

class QrCodeTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase() { _server.reset(); }

    void renderedCodesReadBack()
    {
        const QStringList texts = {QStringLiteral("wexa:10086"),
                                   QStringLiteral("wexagroup:9f86d081884c7d659a2feaa0c55ad015"),
                                   QStringLiteral("wexagroup:周末读书会")};
        for (const QString &text : texts) {
            for (int module : {2, 5}) {
                const QImage image = qrImage(text, module);
                QVERIFY(!image.isNull());
                QCOMPARE(readQrCode(image), std::optional<QString>(text));
            }
            // The view at odd sizes: whole pixels per module, and still readable.
            for (int side : {173, 260, 401}) {
                QrCodeView view(text, side);
                view.resize(side, side);
                const QImage shot = view.grab().toImage();
                QVERIFY2(onlyBlackAndWhite(shot), qPrintable(text));
                QCOMPARE(readQrCode(shot), std::optional<QString>(text));
            }
        }
        // A code needs its quiet zone: the image starts with white rows.
        const QImage image = qrImage(texts.first(), 4);
        QCOMPARE(image.pixelColor(4 * kQrQuietZone - 1, 4 * kQrQuietZone - 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(4 * kQrQuietZone, 4 * kQrQuietZone), QColor(Qt::black));
    }

    void imagesOnTheScanScreen()
    {
        SocialFixture fixture(_server->baseUrl());
        auto me = fixture.person(QStringLiteral("林晓"));
        auto other = fixture.person(QStringLiteral("张伟"), false);
        auto *scan = me->push(new ScanPage(me->chat()));

        // Without a code: one line says so.
        QImage blank(300, 200, QImage::Format_RGB32);
        blank.fill(QColor(0x88, 0xAA, 0xCC));
        QPainter(&blank).drawText(20, 100, QStringLiteral("没有二维码"));
        QVERIFY(!readQrCode(blank));
        runTask(scan->useImage(blank));
        QCOMPARE(barText(scan), QStringLiteral("图片中没有识别到二维码"));

        // A friend code fills the field and runs the search.
        runTask(scan->useImage(qrImage(QStringLiteral("wexa:%1").arg(other->number()), 4)));
        QCOMPARE(find<QLineEdit>(scan, "scan-account")->text(), QString::number(other->number()));
        QVERIFY(scan->found().has_value());
        QCOMPARE(scan->found()->id, other->id());
    }
};

QTEST_MAIN(QrCodeTest)
#include "test_qr_code.moc"
