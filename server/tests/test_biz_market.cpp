// Market, orders and merchants over HTTP: who may do what, parallel buyers of the last items,
// order transitions, and module switches (30006 on every endpoint of a closed module).
#include "server_test_support.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

using namespace wexa::servertest;
using wexa::testing::ServerProcess;

namespace
{

// Drives the market endpoints of one server process with four accounts that the whole suite
// shares, so products, orders and module switches outlive the test that made them. Tests therefore
// create their own products and look results up by id instead of counting everything in a list.
// The helpers wrap one request each and take the acting account, which lets the tables below run
// the same call under different roles. A test that closes a module has to open it again, or later
// tests would get 30006.
class MarketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new ServerProcess();
        // Returning early leaves the account pointers null. SetUp then fails every test with the
        // server's output before a test body can use them.
        if (!server->isRunning())
            return;
        Api api(server->baseUrl());
        // The first account is Wexa号 1; the command makes it an administrator.
        admin = new Account(registerAccount(api, "admin-pc"));
        seller = new Account(registerAccount(api, "seller-pc"));
        buyer = new Account(registerAccount(api, "buyer-pc"));
        stranger = new Account(registerAccount(api, "stranger-pc"));
        // A second process changes the role in the server's own store while the server runs. The
        // access token kept in admin was issued before that and is used unchanged by the tests, so
        // the new role has to take effect without another sign-in.
        QProcess command;
        command.start(wexa::testing::ServerProcess::program(), server->storeArgs() << "make-admin"
                                                                                   << "1");
        command.waitForFinished(30000);
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also works when the server did not start
        // and no account was made.
        for (Account *a : {admin, seller, buyer, stranger})
            delete a;
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << server->output().toStdString(); }

    // The default price matters to callers: the order test buys two and expects 3998. The check is
    // an EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    Json product(const Account &who, std::int64_t stock, std::int64_t price = 1999)
    {
        const auto answer = api.post("/v1/biz/products",
                                     Json{{"title", "旧书"},
                                          {"description", "九成新"},
                                          {"price_cents", price},
                                          {"stock", stock},
                                          {"image_url", ""}},
                                     who.access);
        EXPECT_EQ(answer.code(), 0) << answer.raw.toStdString();
        return answer.data()["product"];
    }
    HttpAnswer buy(const Account &who, const std::string &productId, std::int64_t quantity)
    {
        return api.post(QString::fromStdString("/v1/biz/products/" + productId + "/buy"),
                        Json{{"quantity", quantity}, {"address", "北京市海淀区 138"}}, who.access);
    }
    // Asks as the seller for the seller's own products, so it finds only products that account
    // created. The result -1 means not found, which keeps a missing product apart from one that is
    // sold out at 0.
    std::int64_t stockOf(const std::string &productId)
    {
        const auto answer = api.get("/v1/biz/products?mine=true&q=", seller->access);
        for (const auto &p : answer.data()["products"])
            if (p["id"] == productId)
                return p["stock"].get<std::int64_t>();
        return -1;
    }
    // The word goes into the path as it is, so a test can also send one the server does not know,
    // such as "refund", and check the refusal.
    int action(const Account &who, const std::string &orderId, const std::string &word)
    {
        return api
            .post(QString::fromStdString("/v1/biz/orders/" + orderId + "/" + word), Json::object(),
                  who.access)
            .code();
    }
    int switchModule(const std::string &key, bool enabled)
    {
        return api
            .put(QString::fromStdString("/v1/admin/modules/" + key), Json{{"enabled", enabled}},
                 admin->access)
            .code();
    }

    static ServerProcess *server;
    static Account *admin;
    static Account *seller;
    static Account *buyer;
    static Account *stranger;
    // Built for each test, after SetUpTestSuite has set server; the initializer dereferences that
    // pointer before SetUp runs, so server must not be null even when the start failed.
    Api api{server->baseUrl()};
};

ServerProcess *MarketTest::server = nullptr;
Account *MarketTest::admin = nullptr;
Account *MarketTest::seller = nullptr;
Account *MarketTest::buyer = nullptr;
Account *MarketTest::stranger = nullptr;

// Each mutating endpoint, by role: seller, buyer (a party of the order), anyone else.
TEST_F(MarketTest, PermissionsPerRole)
{
    const auto p = product(*seller, 5)["id"].get<std::string>();
    const auto order = buy(*buyer, p, 1);
    ASSERT_EQ(order.code(), 0) << order.raw.toStdString();
    const auto orderId = order.data()["order"]["id"].get<std::string>();
    const QString status = QString::fromStdString("/v1/biz/products/" + p + "/status");
    // A product left on the shelf by an account that was deleted afterwards.
    const Account gone = registerAccount(api, "gone-pc");
    // The product must exist before the account is deleted below, since a later purchase has to
    // fail because of its seller and not because of an unknown id.
    const auto orphan = product(gone, 5)["id"].get<std::string>();
    ASSERT_EQ(api.post(QStringLiteral("/v1/admin/users/%1/delete").arg(gone.wexaNo), Json::object(),
                       admin->access)
                  .code(),
              0);

    struct Case {
        const char *what;
        const Account *who;
        std::function<int(const Account &)> call;
        int code;
    };
    // The order of rows matters. The stranger and the buyer try to change the status first and
    // must fail, then the seller's change takes the product off the shelf, and only after that
    // does a purchase get 30005. Outsiders get 30002 for the order, as if it did not exist, while
    // a party in the wrong role gets 30003. Since the order actions are all refused, the order
    // stays as it was placed.
    const Case cases[] = {
        {"stranger shelves", stranger,
         [&](const Account &a) {
             return api.post(status, Json{{"status", 1}}, a.access).code();
         },
         30003},
        {"buyer shelves", buyer,
         [&](const Account &a) {
             return api.post(status, Json{{"status", 1}}, a.access).code();
         },
         30003},
        {"seller buys own", seller, [&](const Account &a) { return buy(a, p, 1).code(); }, 30003},
        {"stranger ships", stranger, [&](const Account &a) { return action(a, orderId, "ship"); },
         30002},
        {"stranger cancels", stranger,
         [&](const Account &a) { return action(a, orderId, "cancel"); }, 30002},
        {"buyer ships", buyer, [&](const Account &a) { return action(a, orderId, "ship"); }, 30003},
        {"seller completes", seller,
         [&](const Account &a) { return action(a, orderId, "complete"); }, 30003},
        {"unknown product", buyer, [&](const Account &a) { return buy(a, "p0000", 1).code(); },
         30002},
        {"hostile id", buyer, [&](const Account &a) { return buy(a, "..%2Fx", 1).code(); }, 30002},
        {"seller shelves", seller,
         [&](const Account &a) {
             return api.post(status, Json{{"status", 1}}, a.access).code();
         },
         0},
        {"off the shelf", buyer, [&](const Account &a) { return buy(a, p, 1).code(); }, 30005},
        {"deleted seller", buyer, [&](const Account &a) { return buy(a, orphan, 1).code(); },
         30005},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.call(*c.who), c.code) << c.what;

    // An order is seen by its two parties only.
    const auto sold = api.get("/v1/biz/orders?role=sell", seller->access).data()["orders"];
    const auto boughtList = api.get("/v1/biz/orders?role=buy", buyer->access).data()["orders"];
    const auto theirs = api.get("/v1/biz/orders?role=buy", stranger->access).data()["orders"];
    auto has = [&](const Json &list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const Json &o) { return o["id"] == orderId; });
    };
    EXPECT_TRUE(has(sold));
    EXPECT_TRUE(has(boughtList));
    EXPECT_FALSE(has(theirs));
    // The stranger is refused the order but may still browse the products, so the limit lies on
    // orders and not on the market as a whole.
    EXPECT_EQ(api.get("/v1/biz/products?mine=false&q=", stranger->access).code(), 0);
}

// Buyers racing for the last items: exactly the stock is sold, never more, also when the
// buyers reach two server processes on one database.
TEST_F(MarketTest, ParallelBuyersNeverOversell)
{
    constexpr int kBuyers = 8;
    constexpr int kStock = 3;
    for (const int nodes : {1, 2}) {
        SCOPED_TRACE(nodes == 1 ? "one server" : "two servers, one database");
        // Declared before the network manager, so it is destroyed after it: the second server
        // outlives the connections made to it.
        std::unique_ptr<ServerProcess> second;
        std::vector<const ServerProcess *> servers{server};
        if (nodes == 2) {
            // An empty name means there is no database that a second process could join, so the
            // round with two servers is left out and the one with a single server still counts.
            if (server->database().isEmpty()) {
                std::cout << "two servers share a PostgreSQL database; the SQLite variant "
                             "runs one\n";
                continue;
            }
            second = std::make_unique<ServerProcess>(*server, QStringList());
            ASSERT_TRUE(second->isRunning()) << second->output().toStdString();
            servers.push_back(second.get());
        }
        const auto p = product(*seller, kStock)["id"].get<std::string>();
        // The accounts are registered one by one before any purchase is sent, so the race is
        // between purchases alone.
        std::vector<Account> buyers;
        for (int i = 0; i < kBuyers; ++i)
            buyers.push_back(registerAccount(api, "racer-" + std::to_string(i)));

        QNetworkAccessManager manager;
        std::vector<QNetworkReply *> replies;
        const Json body{{"quantity", 1}, {"address", "上海"}};
        for (std::size_t i = 0; i < buyers.size(); ++i) {
            // Buyers are dealt out in turn. With two servers, indexes 0, 2, 4 and 6 go to the
            // first and 1, 3, 5 and 7 to the second, so stock has to be guarded in the database
            // and not just inside one process.
            QNetworkRequest request(QUrl(servers[i % servers.size()]->baseUrl() +
                                         QString::fromStdString("/v1/biz/products/" + p + "/buy")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("Authorization",
                                 "Bearer " + QByteArray::fromStdString(buyers[i].access));
            replies.push_back(manager.post(request, QByteArray::fromStdString(body.dump())));
        }
        QEventLoop loop;
        // Counts down as replies finish. The handlers run on this thread from within loop.exec(),
        // so the counter needs no lock, and no reply can finish unnoticed between sending and
        // connecting.
        int pending = kBuyers;
        for (auto *reply : replies)
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
                if (--pending == 0)
                    loop.quit();
            });
        // Ends the loop if a server does not answer. The count then stays above 0 and the
        // assertion below reports it instead of the test hanging. With the loop as context, the
        // timer does nothing once the loop is destroyed.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(pending, 0) << "every purchase answered";

        int sold = 0, refused = 0;
        for (auto *reply : replies) {
            const auto code = Json::parse(reply->readAll().toStdString())["code"].get<int>();
            sold += code == 0;
            refused += code == 30005;
            reply->deleteLater();
        }
        // With 8 buyers and 3 items, 3 must get code 0 and 5 must get 30005. Checking both sums
        // also catches other codes, because such an answer would be missing from one of them.
        EXPECT_EQ(sold, kStock);
        EXPECT_EQ(refused, kBuyers - kStock);
        EXPECT_EQ(stockOf(p), 0);
        EXPECT_EQ(buy(*buyer, p, 1).code(), 30005);
        // The answers alone could hide an order stored twice, so the stored orders are counted as
        // well. The filter by product is needed because the seller also has orders from other
        // rounds and tests.
        const auto orders = api.get("/v1/biz/orders?role=sell", seller->access).data()["orders"];
        EXPECT_EQ(std::count_if(orders.begin(), orders.end(),
                                [&](const Json &o) { return o["product_id"] == p; }),
                  kStock);
    }
}

// Which transitions each state allows, and what a cancelled order gives back.
TEST_F(MarketTest, OrderTransitions)
{
    // One request on an order and what must hold after it. The status is checked after refused
    // steps too, so a refusal that still changed the order would be noticed. In the table 0 is a
    // new order, 1 shipped, 2 completed and 3 cancelled.
    struct Step {
        const char *word;
        bool bySeller;
        int code;
        int statusAfter;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // Two refusals are told apart: repeating what has already happened gives 30004, even when the
    // other party asks, as with the second cancel under "seller cancels". A step that the present
    // state does not allow gives 30003, such as cancelling after shipping or completing before it.
    const Case cases[] = {
        {"ship then complete",
         {{"ship", true, 0, 1},
          {"ship", true, 30004, 1},
          {"cancel", false, 30003, 1},
          {"complete", false, 0, 2},
          {"complete", false, 30004, 2},
          {"cancel", true, 30003, 2}}},
        {"buyer cancels", {{"cancel", false, 0, 3}, {"ship", true, 30003, 3}}},
        {"seller cancels", {{"cancel", true, 0, 3}, {"cancel", false, 30004, 3}}},
        {"complete before shipping", {{"complete", false, 30003, 0}}},
        {"unknown word", {{"refund", false, 40001, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole stock of 2 is bought, so the product stands at 0 afterwards and any items
        // given back show up at once. At 1999 apiece the order comes to 3998.
        const auto p = product(*seller, 2)["id"].get<std::string>();
        const auto order = buy(*buyer, p, 2);
        ASSERT_EQ(order.code(), 0);
        const auto id = order.data()["order"]["id"].get<std::string>();
        EXPECT_EQ(order.data()["order"]["amount_cents"], 3998);
        for (const auto &step : c.steps) {
            EXPECT_EQ(action(step.bySeller ? *seller : *buyer, id, step.word), step.code)
                << step.word;
            // Stays -1 when the order is missing from the buyer's list, which matches no expected
            // status and so fails the check.
            int status = -1;
            const auto orders = api.get("/v1/biz/orders?role=buy", buyer->access);
            for (const auto &o : orders.data()["orders"])
                if (o["id"] == id)
                    status = o["status"].get<int>();
            EXPECT_EQ(status, step.statusAfter) << step.word;
        }
        // The state after the last step decides: a cancelled order brings the stock back to 2, any
        // other leaves it at 0. A second cancel must not give the items back again, or the stock
        // would read 4.
        const bool cancelled = !c.steps.empty() && c.steps.back().statusAfter == 3;
        EXPECT_EQ(stockOf(p), cancelled ? 2 : 0) << "a cancelled order gives its items back";
    }
}

TEST_F(MarketTest, MerchantOpensOnce)
{
    // A fresh account, because a shop opened here stays open and would change what the shared
    // accounts see. The stranger can be used for the blank name below, since that request is
    // refused.
    auto shop = Account(registerAccount(api, "shop-pc"));
    EXPECT_TRUE(api.get("/v1/biz/merchant", shop.access).data()["merchant"].is_null());
    const auto opened = api.post("/v1/biz/merchant", Json{{"shop_name", "小林书店"}}, shop.access);
    ASSERT_EQ(opened.code(), 0);
    EXPECT_EQ(opened.data()["merchant"]["shop_name"], "小林书店");
    EXPECT_EQ(opened.data()["merchant"]["wexa_no"], shop.wexaNo);
    EXPECT_EQ(api.post("/v1/biz/merchant", Json{{"shop_name", "again"}}, shop.access).code(),
              30004);
    EXPECT_EQ(api.post("/v1/biz/merchant", Json{{"shop_name", " "}}, stranger->access).code(),
              40001);
    // Products carry the shop's name.
    product(shop, 1);
    const auto mine = api.get("/v1/biz/products?mine=true&q=", shop.access).data()["products"];
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["shop_name"], "小林书店");
}

// A closed module answers 30006 on every endpoint; the others keep working.
TEST_F(MarketTest, ClosedModuleRefusesEverywhere)
{
    // Product and order have to be made while the module is open; once it is closed, the same
    // calls would be refused and there would be no ids to put in the paths.
    const auto p = product(*seller, 5)["id"].get<std::string>();
    const auto order = buy(*buyer, p, 1).data()["order"]["id"].get<std::string>();
    EXPECT_EQ(api.put("/v1/admin/modules/market", Json{{"enabled", false}}, seller->access).code(),
              10009)
        << "administrators only";
    EXPECT_EQ(switchModule("nonsense", false), 30002);
    ASSERT_EQ(switchModule("market", false), 0);
    ASSERT_EQ(switchModule("merchant", false), 0);

    struct Endpoint {
        const char *verb;
        std::string path;
        Json body;
    };
    // The paths hold the ids of a real product and a real order, and the seller makes the calls.
    // Shipping that order would normally be allowed, so 30006 comes from the closed module and not
    // from an unknown id or a missing right. A null body marks a request that is sent without one.
    const Endpoint endpoints[] = {
        {"GET", "/v1/biz/products?mine=false&q=", nullptr},
        {"POST", "/v1/biz/products", Json{{"title", "x"}, {"price_cents", 1}, {"stock", 1}}},
        {"POST", "/v1/biz/products/" + p + "/status", Json{{"status", 1}}},
        {"POST", "/v1/biz/products/" + p + "/buy", Json{{"quantity", 1}, {"address", "x"}}},
        {"GET", "/v1/biz/orders?role=buy", nullptr},
        {"POST", "/v1/biz/orders/" + order + "/ship", Json::object()},
        {"GET", "/v1/biz/merchant", nullptr},
        {"POST", "/v1/biz/merchant", Json{{"shop_name", "x"}}},
    };
    for (const auto &e : endpoints) {
        const auto answer =
            api.call(e.verb, QString::fromStdString(e.path),
                     e.body.is_null() ? std::nullopt : std::optional<Json>(e.body), seller->access);
        EXPECT_EQ(answer.code(), 30006) << e.verb << " " << e.path;
    }
    // Without a token the answer is 10001 although the module is closed, so signing in is checked
    // before the module switch.
    EXPECT_EQ(api.get("/v1/biz/products?mine=false&q=").code(), 10001) << "the token comes first";
    EXPECT_EQ(api.get("/v1/biz/moments?limit=20", seller->access).code(), 0);

    const auto modules = api.get("/v1/modules").data()["modules"];
    // The list holds exactly 16 modules, so adding or removing one means changing this number. The
    // loop below also requires that all but the two closed here are on, which fails if an earlier
    // test left one off.
    ASSERT_EQ(modules.size(), 16u);
    for (const auto &m : modules)
        EXPECT_EQ(m["enabled"].get<bool>(), m["key"] != "market" && m["key"] != "merchant")
            << m["key"];

    // The command switches too, also while the server runs.
    QProcess command;
    command.start(wexa::testing::ServerProcess::program(), server->storeArgs() << "module"
                                                                               << "market"
                                                                               << "on");
    ASSERT_TRUE(command.waitForFinished(30000));
    EXPECT_EQ(command.exitCode(), 0);
    // Asked straight after the command ends, so the running server has to pick up a switch written
    // by another process without a restart.
    EXPECT_EQ(api.get("/v1/biz/orders?role=buy", buyer->access).code(), 0);
    ASSERT_EQ(switchModule("merchant", true), 0);
    EXPECT_EQ(api.get("/v1/biz/merchant", buyer->access).code(), 0);

    // The guard covers every module's paths; shared media go by their kind.
    struct Other {
        const char *module;
        const char *path;
    };
    const Other others[] = {{"jobs", "/v1/biz/jobs?mine=false"},
                            {"moments", "/v1/biz/moments?limit=20"},
                            {"locker", "/v1/biz/lockers"},
                            {"open", "/v1/biz/apps"},
                            {"music", "/v1/biz/media?kind=music"}};
    for (const auto &o : others) {
        // Each path is tried with its module off and then on. The second answer of 0 proves that
        // the request itself is valid and that the switch alone caused the 30006.
        ASSERT_EQ(switchModule(o.module, false), 0);
        EXPECT_EQ(api.get(o.path, buyer->access).code(), 30006) << o.path;
        ASSERT_EQ(switchModule(o.module, true), 0);
        EXPECT_EQ(api.get(o.path, buyer->access).code(), 0) << o.path;
    }
    ASSERT_EQ(switchModule("music", false), 0);
    EXPECT_EQ(api.get("/v1/biz/media?kind=video", buyer->access).code(), 0);
    // Here the kind stands in the body, while the requests above carry it in the query, so the
    // guard has to look in both places.
    EXPECT_EQ(api.post("/v1/biz/media",
                       Json{{"kind", "music"},
                            {"title", "t"},
                            {"artist", "a"},
                            {"url", "https://example.com/a.mp3"}},
                       buyer->access)
                  .code(),
              30006);
    ASSERT_EQ(switchModule("music", true), 0);
}

} // namespace
