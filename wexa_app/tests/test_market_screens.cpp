// The market, merchant centre and receipt code against a real wexa-server: publishing, a
// purchase that lowers the stock and shows in both parties' order lists, shipping and
// confirming receipt, the input rules, a failing reload and a closed module, a merchant
// centre whose first load fails.

#include "test_social_fixture.h"

#include "biz/market/market_cards.h"
#include "biz/market/market_page.h"
#include "biz/market/market_rules.h"
#include "biz/market/merchant_page.h"
#include "biz/market/receipt_page.h"
#include "ui/qr_code.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// Matches on the dynamic property "productId" and searches all descendants of the list. Null means
// the card is not there, which lets callers poll with QTRY_VERIFY until it appears.
ProductCard *productCard(QWidget *list, const QString &id)
{
    for (ProductCard *card : list->findChildren<ProductCard *>()) {
        if (card->property("productId").toString() == id)
            return card;
    }
    return nullptr;
}
} // namespace

// One server process serves all the slots, while each slot that needs people creates its own
// through SocialFixture. The module state belongs to that shared server, so a slot that turns
// "market" off has to turn it on again before the next slot runs.
class MarketScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    // The directory exists as long as the test object and is then removed by QTemporaryDir, so
    // what is written under it does not outlast the run.
    QTemporaryDir _data;

    // Runs the server program a second time as a command on the running server's data directory,
    // so a module changes state without any client taking part. Returning only after the process
    // has exited with 0 lets the caller reload a page at once and rely on the new state.
    void switchModule(const char *key, const char *state)
    {
        QProcess command;
        command.start(wexa::testing::ServerProcess::program(),
                      {"--data-dir", _server->dataDir(), "module", key, state});
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.exitCode(), 0);
    }

private Q_SLOTS:
    // Qt Test calls this once before the first slot. The environment variable is set before the
    // server process is started and before any page exists, so nothing starts with another data
    // directory.
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase() { _server.reset(); }

    void inputRules()
    {
        // Amounts are rounded to the nearest cent, halves up: "0.015" gives 2 and "0.004" gives 0.
        // "1.005" must give 101, although as a double times 100 it falls just below 100.5 and
        // would round to 100. Unreadable or empty text gives 0, the same as a real zero, and "-1"
        // comes back as -100, so a caller has to test for a positive price itself.
        struct Price {
            const char *text;
            qint64 cents;
        } prices[] = {{"19.99", 1999}, {"0.015", 2}, {"0.004", 0}, {"1.005", 101},
                      {"abc", 0},      {"", 0},      {" 3 ", 300}, {"-1", -100}};
        for (const auto &p : prices)
            QCOMPARE(market::priceCentsOf(QString::fromLatin1(p.text)), p.cents);
        // Only whole numbers count: "2.5" becomes 0 and is not cut to 2. Zero also stands for text
        // that cannot be read, so one test for a positive value covers both.
        struct Count {
            const char *text;
            qint64 value;
        } counts[] = {{"1", 1}, {"0", 0}, {"abc", 0}, {"", 0}, {"2.5", 0}, {"12", 12}};
        for (const auto &c : counts)
            QCOMPARE(market::quantityOf(QString::fromLatin1(c.text)), c.value);
        // The same status offers different actions to the two parties: at 0 both may cancel but
        // only the seller may ship, and at 1 only the buyer may complete. Status -2 shares its
        // label with 0 yet offers nothing, so the label alone does not tell which actions exist.
        // The lists are compared in order, so "cancel" has to come before "ship".
        struct Status {
            int status;
            bool seller;
            const char *label;
            QStringList words;
        } statuses[] = {{-2, false, "待发货", {}},
                        {0, false, "待发货", {"cancel"}},
                        {0, true, "待发货", {"cancel", "ship"}},
                        {1, false, "已发货", {"complete"}},
                        {1, true, "已发货", {}},
                        {2, false, "已完成", {}},
                        {7, false, "已取消", {}},
                        {7, true, "已取消", {}}};
        for (const auto &s : statuses) {
            QCOMPARE(market::orderStatusLabel(s.status), QString::fromUtf8(s.label));
            QStringList words;
            for (const auto &a : market::orderActions(s.status, s.seller))
                words.append(a.word);
            QCOMPARE(words, s.words);
        }
    }

    // One order is followed from status 0 through 1 to 2, and each stage uses what the one before
    // it left on the server. The stock starts at 3 and the buyer takes 2, which is where the later
    // amounts and counts come from.
    void purchaseReachesBothPartiesAndMovesOn()
    {
        SocialFixture fixture(_server->baseUrl());
        auto seller = fixture.person(QStringLiteral("林晓"));
        auto buyer = fixture.person(QStringLiteral("陈思远"));

        // The seller opens a shop and publishes from the merchant centre.
        auto *centre = seller->push(new MerchantPage(seller->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!centre->isLoading(), 15000);
        // No merchant yet after a successful load is the state in which the page offers the form
        // for opening a shop.
        QVERIFY(!centre->merchant());
        find<QPushButton>(centre, "merchant-open")->click();
        QTRY_COMPARE(barText(centre), QStringLiteral("请输入店铺名称"));
        find<QLineEdit>(centre, "merchant-shop-name")->setText(QStringLiteral(" 晓晓小铺 "));
        find<QPushButton>(centre, "merchant-open")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(centre), QStringLiteral("店铺已开通"), 15000);
        QCOMPARE(centre->merchant()->shopName, QStringLiteral("晓晓小铺"));
        // The dialog opens only on the click below, so its answers have to be arranged first. The
        // price is the one bad field: "0.004" rounds to 0 cents, which counts as not filled in.
        fillDialog("publish-dialog",
                   {{"publish-name", "0.004"}, {"publish-price", "0.004"}, {"publish-stock", "3"}},
                   "publish-ok");
        find<QPushButton>(centre, "merchant-publish")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(centre), QStringLiteral("请填写名称、价格和库存"), 15000);
        fillDialog("publish-dialog",
                   {{"publish-name", " 手冲咖啡壶 "},
                    {"publish-description", "玻璃材质"},
                    {"publish-price", "19.99"},
                    {"publish-stock", "3"}},
                   "publish-ok");
        find<QPushButton>(centre, "merchant-publish")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(centre), QStringLiteral("已发布"), 15000);
        QCOMPARE(centre->products().size(), 1);
        // A copy, so the id stays usable for the buyer's steps whatever the merchant centre does
        // with its list.
        const BizProduct product = centre->products().first();
        QCOMPARE(product.title, QStringLiteral("手冲咖啡壶"));
        QCOMPARE(product.priceCents, 1999);
        QCOMPARE(product.shopName, QStringLiteral("晓晓小铺"));

        // The buyer finds it, tries bad input, then buys two.
        auto *market = buyer->push(new MarketPage(buyer->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!market->isLoading(), 15000);
        QWidget *browse = find<QWidget>(market, "market-list-browse");
        // The card is looked up again on each try, so the wait also covers cards that are built
        // after loading has ended.
        QTRY_VERIFY(productCard(browse, product.id));
        press(productCard(browse, product.id));
        // The sheet's button is searched from the window, not from the page, and only appears some
        // time after the press.
        QTRY_VERIFY(find<QPushButton>(market->window(), "product-sheet-action"));
        QCOMPARE(find<QPushButton>(market->window(), "product-sheet-action")->text(),
                 QStringLiteral("立即购买"));
        // "abc" reads as quantity 0, so the order is refused although the delivery field is
        // filled.
        fillDialog("buy-dialog", {{"buy-quantity", "abc"}, {"buy-delivery", "北京"}}, "buy-ok");
        find<QPushButton>(market->window(), "product-sheet-action")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(market), QStringLiteral("请填写数量与收货信息"), 15000);
        QVERIFY(market->bought().isEmpty());

        // List and card are found afresh instead of reusing earlier pointers, so this step holds
        // even if the page has rebuilt them.
        browse = find<QWidget>(market, "market-list-browse");
        press(productCard(browse, product.id));
        QTRY_VERIFY(find<QPushButton>(market->window(), "product-sheet-action"));
        fillDialog("buy-dialog", {{"buy-quantity", "2"}, {"buy-delivery", " 北京市海淀区 "}},
                   "buy-ok");
        find<QPushButton>(market->window(), "product-sheet-action")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(market), QStringLiteral("下单成功，等待卖家发货"), 15000);
        // The page moves to the bought tab by itself after a purchase; the test never selects it.
        QCOMPARE(market->currentTab(), int(MarketPage::Bought));
        QTRY_COMPARE_WITH_TIMEOUT(market->bought().size(), 1, 15000);
        const BizOrder order = market->bought().first();
        // 2 × 1999 = 3998 cents, and further down 3 − 2 = 1 left in stock. The address has lost
        // the blanks typed around it.
        QCOMPARE(order.amountCents, 3998);
        QCOMPARE(order.address, QStringLiteral("北京市海淀区"));
        QCOMPARE(market->products().first().stock, 1);
        // Only "取消订单" for the buyer while it waits.
        QWidget *bought = find<QWidget>(market, "market-list-bought");
        QVERIFY(find<QPushButton>(bought, "order-cancel"));
        QVERIFY(!find<QPushButton>(bought, "order-ship"));

        // The seller ships from the market's sold tab; the buyer confirms receipt.
        auto *sellerMarket = seller->push(new MarketPage(seller->chat()));
        // This page is created after the purchase, so its first load already contains the sold
        // order and the lowered stock.
        QTRY_VERIFY_WITH_TIMEOUT(!sellerMarket->isLoading(), 15000);
        QCOMPARE(sellerMarket->sold().size(), 1);
        QCOMPARE(sellerMarket->myProducts().first().stock, 1);
        sellerMarket->setCurrentTab(MarketPage::Sold);
        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(find<QWidget>(sellerMarket, "market-list-sold"), "order-ship")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(sellerMarket), QStringLiteral("发货成功"), 15000);
        // The message can appear before the list has been renewed, so the status gets a wait of
        // its own.
        QTRY_COMPARE_WITH_TIMEOUT(sellerMarket->sold().first().status, 1, 15000);

        // The buyer's page was last loaded while the order had status 0, where the buyer can only
        // cancel. The reload brings status 1 and with it the "order-complete" button clicked
        // below.
        runTask(market->_load());
        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(find<QWidget>(market, "market-list-bought"), "order-complete")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(market), QStringLiteral("确认收货成功"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(market->bought().first().status, 2, 15000);
        QCOMPARE(find<QLabel>(find<QWidget>(market, "market-list-bought"), "order-status")->text(),
                 QStringLiteral("已完成"));

        // A closed market keeps the lists and shows the red strip until a reload succeeds.
        switchModule("market", "off");
        runTask(market->_load());
        // value_or turns a missing error into an empty string, so the comparison fails cleanly
        // instead of reading an empty optional.
        QCOMPARE(market->errorText().value_or(QString()), QStringLiteral("该模块已被管理员关闭"));
        QVERIFY(find<QLabel>(market, "market-error")->isVisible());
        QCOMPARE(market->bought().size(), 1);
        switchModule("market", "on");
        runTask(market->_load());
        QVERIFY(!market->errorText());
        QVERIFY(!find<QLabel>(market, "market-error")->isVisible());
    }

    // A merchant centre whose first load fails shows the failure with "重试", not the form
    // that opens a shop; 重试 then shows the shop.
    void failedFirstLoadOffersNoNewShop()
    {
        SocialFixture fixture(_server->baseUrl());
        auto seller = fixture.person(QStringLiteral("吴掌柜"));
        // The shop is created through the API before any page exists. The account therefore does
        // own a shop, and offering to open one would be wrong.
        runTask(seller->chat().biz().applyMerchant(seller->chat().session().accessToken,
                                                   QStringLiteral("吴记")),
                15000);

        // Closed after the shop was created and before the page is pushed, so that the very first
        // load is the one that fails.
        switchModule("market", "off");
        auto *centre = seller->push(new MerchantPage(seller->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!centre->isLoading(), 15000);
        // isVisibleTo asks about visibility relative to the page, so the answer does not depend on
        // whether the page itself is on screen.
        QVERIFY(find<QWidget>(centre, "load-failed")->isVisibleTo(centre));
        QCOMPARE(find<QLabel>(centre, "load-failed-text")->text(),
                 QStringLiteral("该模块已被管理员关闭"));
        // The form must not exist at all, while the publish button exists but stays hidden.
        QVERIFY(!centre->findChild<QPushButton *>(QStringLiteral("merchant-open")));
        QVERIFY(!find<QPushButton>(centre, "merchant-publish")->isVisibleTo(centre));

        switchModule("market", "on");
        find<QPushButton>(centre, "load-retry")->click();
        // Waiting for the value itself makes the dereference on the next line valid.
        QTRY_VERIFY_WITH_TIMEOUT(centre->merchant().has_value(), 15000);
        QCOMPARE(centre->merchant()->shopName, QStringLiteral("吴记"));
        QVERIFY(!find<QWidget>(centre, "load-failed")->isVisibleTo(centre));
        QVERIFY(find<QPushButton>(centre, "merchant-publish")->isVisibleTo(centre));
    }

    // The QR code carries the number with the "wexa:" prefix, whereas the copy button puts the
    // bare number on the clipboard. The fixed 10086 checks the format alone; the page is checked
    // against the number the account really received.
    void receiptCodeCarriesTheNumber()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto *page = ann->push(new ReceiptPage(ann->chat()));
        QCOMPARE(ReceiptPage::codeText(10086), QStringLiteral("wexa:10086"));
        QCOMPARE(find<QrCodeView>(page, "receipt-code")->text(),
                 QStringLiteral("wexa:") + QString::number(ann->number()));
        QCOMPARE(find<QLabel>(page, "receipt-number")->text(),
                 QStringLiteral("Wexa号 %1").arg(ann->number()));
        find<QPushButton>(page, "receipt-copy")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::number(ann->number()));
        QCOMPARE(barText(page), QStringLiteral("Wexa号已复制"));
    }
};

// QTEST_MAIN creates the application and runs the private slots in the order they are declared.
// The .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MarketScreensTest)
#include "test_market_screens.moc"
