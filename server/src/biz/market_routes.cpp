// Market, orders and merchants. Stock only falls by an atomic conditional update, so
// concurrent buyers never take it below zero; an order is seen by its buyer and seller only,
// and each state change belongs to one party.
#include "biz_registry.h"
#include "biz_routes.h"
#include "errors.h"
#include "services.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
// An order copies the title, the seller and the amount at purchase, so later changes to the
// product row do not alter it. The primary key of biz_merchants allows one merchant row per user,
// which applyMerchant relies on. The CHECK on stock makes the database itself refuse a negative
// count.
const char *const marketSchema = R"sql(
CREATE TABLE IF NOT EXISTS biz_merchants(
  user_id TEXT PRIMARY KEY,
  shop_name TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS biz_products(
  id TEXT PRIMARY KEY,
  seller_id TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  price_cents INTEGER NOT NULL,
  stock INTEGER NOT NULL CHECK(stock >= 0),
  status INTEGER NOT NULL DEFAULT 0,
  image_url TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_products_seller ON biz_products(seller_id, created_at);
CREATE TABLE IF NOT EXISTS biz_orders(
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL,
  product_title TEXT NOT NULL,
  buyer_id TEXT NOT NULL,
  seller_id TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  address TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS biz_orders_buyer ON biz_orders(buyer_id, created_at);
CREATE INDEX IF NOT EXISTS biz_orders_seller ON biz_orders(seller_id, created_at);
)sql";

// These numbers are stored in biz_orders.status, so changing one would give existing rows another
// meaning. New orders are inserted with a literal 0, which must stay awaitingShipment.
enum OrderStatus { awaitingShipment = 0, shipped = 1, completed = 2, cancelled = 3 };

// Together with maxQuantity this bounds an order's amount: 10^10 * 10^4 = 10^14 cents, far below
// the 64-bit limit of about 9.2 * 10^18, so the multiplication in buy cannot overflow.
constexpr std::int64_t maxPriceCents = 10'000'000'000; // ¥100,000,000.00
// Limits what a seller may enter; the restock in orderAction has its own, higher cap.
constexpr std::int64_t maxStock = 1'000'000;
constexpr std::int64_t maxQuantity = 10'000;
// There is no paging, so rows beyond the newest 200 are left out of a list.
constexpr int listLimit = 200;

// productJson reads these columns by position, so the two must change together. The LEFT JOIN
// keeps products whose seller has no merchant row. The text ends in a space because callers append
// their WHERE directly.
constexpr const char *productColumns =
    "SELECT p.id, p.seller_id, u.wexa_no, COALESCE(m.shop_name, ''), p.title, p.description, "
    "p.price_cents, p.stock, p.status, p.image_url, p.created_at FROM biz_products p "
    "JOIN users u ON u.id = p.seller_id LEFT JOIN biz_merchants m ON m.user_id = p.seller_id ";

// The statement must come from productColumns and already stand on a row; the function does not
// step it.
Json productJson(Statement &q)
{
    return Json{{"id", q.getColumn(0).getString()},
                {"seller_id", q.getColumn(1).getString()},
                {"seller_wexa_no", q.getColumn(2).getInt64()},
                {"shop_name", q.getColumn(3).getString()},
                {"title", q.getColumn(4).getString()},
                {"description", q.getColumn(5).getString()},
                {"price_cents", q.getColumn(6).getInt64()},
                {"stock", q.getColumn(7).getInt64()},
                {"status", q.getColumn(8).getInt()},
                {"image_url", q.getColumn(9).getString()},
                {"created_at", q.getColumn(10).getInt64()}};
}

// Finds a product whatever its status and whether or not its seller is deleted. setProductStatus
// needs this to put a hidden product back on sale, and buy leaves those checks to its update.
Json productById(Services &s, const std::string &id)
{
    auto q = s.ctx.db.prepare((std::string(productColumns) + "WHERE p.id=?").c_str());
    q.bind(1, id);
    if (!q.executeStep())
        throw ApiError(code::bizNotFound, "内容不存在或已删除");
    return productJson(q);
}

// users is joined twice, as b for the buyer and s for the seller, to get both numbers. The column
// order is fixed by orderJson.
constexpr const char *orderColumns =
    "SELECT o.id, o.product_id, o.product_title, o.buyer_id, b.wexa_no, o.seller_id, "
    "s.wexa_no, o.quantity, o.amount_cents, o.status, o.address, o.created_at FROM biz_orders o "
    "JOIN users b ON b.id = o.buyer_id JOIN users s ON s.id = o.seller_id ";

// Like productJson, expects a statement already standing on a row, here one built from
// orderColumns.
Json orderJson(Statement &q)
{
    return Json{{"id", q.getColumn(0).getString()},
                {"product_id", q.getColumn(1).getString()},
                {"product_title", q.getColumn(2).getString()},
                {"buyer_id", q.getColumn(3).getString()},
                {"buyer_wexa_no", q.getColumn(4).getInt64()},
                {"seller_id", q.getColumn(5).getString()},
                {"seller_wexa_no", q.getColumn(6).getInt64()},
                {"quantity", q.getColumn(7).getInt64()},
                {"amount_cents", q.getColumn(8).getInt64()},
                {"status", q.getColumn(9).getInt()},
                {"address", q.getColumn(10).getString()},
                {"created_at", q.getColumn(11).getInt64()}};
}

// "%" and "_" of a search text match themselves.
std::string likePattern(const std::string &text)
{
    // Example: 50%_a becomes %50\%\_a%, where only the outer percent signs are wildcards. The
    // backslash is escaped as well because it is the ESCAPE character of the query in
    // listProducts.
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "%";
}

HttpResponse listProducts(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto mineIt = req.query.find("mine");
    // Only the exact text "true" selects the user's own products; any other value gives the public
    // list.
    const bool mine = mineIt != req.query.end() && mineIt->second == "true";
    const auto qIt = req.query.find("q");
    const std::string text = qIt == req.query.end() ? "" : qIt->second;
    if (!validText(text, 50))
        throw ApiError(code::badRequest, "invalid q");
    // Everyone sees what is on sale; sellers also see their own shelf-off products.
    std::string sql = std::string(productColumns) +
                      (mine ? "WHERE p.seller_id=?1 " : "WHERE p.status=0 AND u.deleted=0 ") +
                      "AND (?2 = '' OR p.title LIKE ?3 ESCAPE '\\') ORDER BY p.created_at DESC, "
                      "p.id LIMIT " +
                      std::to_string(listLimit);
    // The parameters are numbered, so ?2 and ?3 keep their places in both variants, although the
    // public one has no ?1.
    auto q = s.ctx.db.prepare(sql.c_str());
    if (mine)
        q.bind(1, user.userId);
    q.bind(2, text);
    // The text is bound twice: raw for the test that can switch the search off, escaped for LIKE.
    q.bind(3, likePattern(text));
    Json list = Json::array();
    while (q.executeStep())
        list.push_back(productJson(q));
    return ok(Json{{"products", list}});
}

// biz_merchants is not consulted, so a user without a merchant row can list products too.
HttpResponse createProduct(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto body = bodyObject(req);
    const auto title = textField(body, "title", 60);
    // find_first_not_of gives npos when there is nothing but spaces, so a blank title is refused.
    if (title.find_first_not_of(' ') == std::string::npos)
        throw ApiError(code::badRequest, "invalid title");
    // value_or keeps a left-out description from reaching its NOT NULL column as NULL; image_url
    // is treated the same way.
    const auto description = optTextField(body, "description", 1000, true).value_or("");
    const auto price = intField(body, "price_cents", 1, maxPriceCents);
    const auto stock = intField(body, "stock", 1, maxStock);
    const auto imageUrl = optTextField(body, "image_url", 500).value_or("");
    const auto id = biz::newId("p");
    auto q = s.ctx.db.prepare("INSERT INTO biz_products(id, seller_id, title, description, "
                              "price_cents, stock, status, image_url, created_at) "
                              "VALUES(?,?,?,?,?,?,0,?,?)");
    q.bind(1, id);
    q.bind(2, user.userId);
    q.bind(3, title);
    q.bind(4, description);
    q.bind(5, price);
    q.bind(6, stock);
    q.bind(7, imageUrl);
    q.bind(8, s.ctx.clock.nowMs());
    q.exec();
    // Reads the row back because the answer also carries the seller's number and shop name, which
    // come from other tables.
    return ok(Json{{"product", productById(s, id)}});
}

HttpResponse setProductStatus(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto id = biz::idParam(req, "id");
    // 0 puts the product on sale; 1 hides it from the public list and makes buy fail.
    const auto status = intField(bodyObject(req), "status", 0, 1);
    const auto product = productById(s, id);
    // An unknown id has already failed in productById, so this error means the product exists but
    // belongs to someone else.
    if (product["seller_id"] != user.userId)
        throw ApiError(code::bizForbidden, "没有权限执行该操作");
    auto q = s.ctx.db.prepare("UPDATE biz_products SET status=? WHERE id=?");
    q.bind(1, status);
    q.bind(2, id);
    q.exec();
    return ok(Json{{"product", productById(s, id)}});
}

// Checks the request, then takes the stock and writes the order in one transaction, and answers
// with the stored order.
HttpResponse buy(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto id = biz::idParam(req, "id");
    const auto body = bodyObject(req);
    const auto quantity = intField(body, "quantity", 1, maxQuantity);
    const auto address = textField(body, "address", 200, true);
    if (address.find_first_not_of(" \t\r\n") == std::string::npos)
        throw ApiError(code::badRequest, "invalid address");
    // The order's title, seller and price come from this copy, read before the transaction. Status
    // and stock may change in the meantime, so they are not judged here but in the update itself.
    const auto product = productById(s, id);
    if (product["seller_id"] == user.userId)
        throw ApiError(code::bizForbidden, "不能购买自己的商品");

    auto &db = s.ctx.db;
    // Stock taken without an order would be lost to the seller, and an order without stock could
    // not be filled, so both changes share one transaction.
    Transaction tx(db);
    // The one place stock falls: only while listed by a seller who still exists (the list
    // hides the others too) and only as far as zero.
    auto take = db.prepare("UPDATE biz_products SET stock=stock-?1 WHERE id=?2 AND status=0 AND "
                           "stock>=?1 AND seller_id IN (SELECT id FROM users WHERE deleted=0)");
    take.bind(1, quantity);
    take.bind(2, id);
    // exec returns the number of changed rows. With 3 in stock, a purchase of 2 changes one row
    // and leaves 1; the next purchase of 2 fails stock>=2, changes none and ends here. A hidden
    // product and a deleted seller lead to the same error.
    if (take.exec() != 1)
        throw ApiError(code::outOfStock, "库存不足或商品已下架");
    const auto orderId = biz::newId("o");
    auto insert = db.prepare("INSERT INTO biz_orders(id, product_id, product_title, buyer_id, "
                             "seller_id, quantity, amount_cents, status, address, created_at) "
                             "VALUES(?,?,?,?,?,?,?,0,?,?)");
    insert.bind(1, orderId);
    insert.bind(2, id);
    insert.bind(3, product["title"].get<std::string>());
    insert.bind(4, user.userId);
    insert.bind(5, product["seller_id"].get<std::string>());
    insert.bind(6, quantity);
    // Example: 3 items at 1250 cents are stored as 3750.
    insert.bind(7, product["price_cents"].get<std::int64_t>() * quantity);
    insert.bind(8, address);
    insert.bind(9, s.ctx.clock.nowMs());
    insert.exec();
    tx.commit();

    auto q = db.prepare((std::string(orderColumns) + "WHERE o.id=?").c_str());
    q.bind(1, orderId);
    q.executeStep();
    return ok(Json{{"order", orderJson(q)}});
}

HttpResponse listOrders(Services &s, const HttpRequest &req, const AuthUser &user)
{
    // Without a role the user's purchases are listed.
    const auto role = req.query.count("role") ? req.query.at("role") : std::string("buy");
    if (role != "buy" && role != "sell")
        throw ApiError(code::badRequest, "role is buy or sell");
    auto q =
        s.ctx.db.prepare((std::string(orderColumns) +
                          (role == "buy" ? "WHERE o.buyer_id=?" : "WHERE o.seller_id=?") +
                          " ORDER BY o.created_at DESC, o.id LIMIT " + std::to_string(listLimit))
                             .c_str());
    // Whichever side is chosen, the caller's own id is bound, so the list holds only orders in
    // which he is that party.
    q.bind(1, user.userId);
    Json list = Json::array();
    while (q.executeStep())
        list.push_back(orderJson(q));
    return ok(Json{{"orders", list}});
}

// Who may move an order from which state to which.
struct Transition {
    // Compared with the action part of the URL.
    const char *action;
    int from;
    int to;
    bool buyer;
    bool seller;
};
// An order goes 0 to 1 to 2, or 0 to 3. No row starts from completed or cancelled, so both are
// final, and a shipped order can no longer be cancelled. orderAction takes its rules from this
// table; a new row that ends in cancelled would also restock.
constexpr Transition transitions[] = {
    {"cancel", awaitingShipment, cancelled, true, true},
    {"ship", awaitingShipment, shipped, false, true},
    {"complete", shipped, completed, true, false},
};

// Looks up the transition by name, then checks in turn that the user is a party to the order, that
// this party may take the action, that it has not been done yet and that the order is in the right
// state. The sequence decides which error the caller sees.
HttpResponse orderAction(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto id = biz::idParam(req, "id");
    const auto &action = req.params.at("action");
    const Transition *t = nullptr;
    for (const auto &candidate : transitions)
        if (action == candidate.action)
            t = &candidate;
    if (!t)
        throw ApiError(code::badRequest, "unknown action");

    auto &db = s.ctx.db;
    Transaction tx(db);
    auto q = db.prepare("SELECT buyer_id, seller_id, status, product_id, quantity FROM biz_orders "
                        "WHERE id=?");
    q.bind(1, id);
    // Someone else's order does not exist for this user.
    if (!q.executeStep() ||
        (q.getColumn(0).getString() != user.userId && q.getColumn(1).getString() != user.userId))
        throw ApiError(code::bizNotFound, "内容不存在或已删除");
    const bool isBuyer = q.getColumn(0).getString() == user.userId;
    const bool isSeller = q.getColumn(1).getString() == user.userId;
    const int status = q.getColumn(2).getInt();
    const auto productId = q.getColumn(3).getString();
    const auto quantity = q.getColumn(4).getInt64();
    // Tested before the state, so a buyer who sends "ship" is refused here even if the order has
    // already been shipped.
    if (!((t->buyer && isBuyer) || (t->seller && isSeller)))
        throw ApiError(code::bizForbidden, "没有权限执行该操作");
    // Tested before the from state to tell a repeat from a wrong step: "ship" on an order already
    // at 1 is a repeat, "complete" on an order still at 0 falls through to the next check.
    if (status == t->to)
        throw ApiError(code::bizRepeated, "请勿重复操作");
    if (status != t->from)
        throw ApiError(code::bizForbidden, "订单状态不允许该操作");

    // The old status is part of the condition, so the row can only move out of the state checked
    // above.
    auto move = db.prepare("UPDATE biz_orders SET status=? WHERE id=? AND status=?");
    move.bind(1, t->to);
    move.bind(2, id);
    move.bind(3, t->from);
    move.exec();
    // A cancelled order gives its items back to the shelf.
    if (t->to == cancelled) {
        // Example: with 5 in stock, cancelling an order of 2 gives 7. The result is held to
        // 1,000,000 + 10,000 = 1,010,000. The product's status is left alone, so a hidden product
        // gets its items back without returning to sale.
        auto restock =
            db.prepare("UPDATE biz_products SET stock=CASE WHEN stock+?1<?2 THEN stock+?1 "
                       "ELSE ?2 END WHERE id=?3");
        restock.bind(1, quantity);
        restock.bind(2, maxStock + maxQuantity);
        restock.bind(3, productId);
        restock.exec();
    }
    // Status and stock are committed together. A second cancel then finds the order at 3 and is
    // refused as a repeat, so the items go back once.
    tx.commit();
    return ok();
}

// A user who never applied gets a JSON null instead of an error, and the GET route passes it on as
// the merchant value.
Json merchantOf(Services &s, const std::string &userId)
{
    auto q = s.ctx.db.prepare("SELECT u.wexa_no, m.shop_name, m.status FROM biz_merchants m JOIN "
                              "users u ON u.id = m.user_id WHERE m.user_id=?");
    q.bind(1, userId);
    if (!q.executeStep())
        return nullptr;
    return Json{{"wexa_no", q.getColumn(0).getInt64()},
                {"shop_name", q.getColumn(1).getString()},
                {"status", q.getColumn(2).getInt()}};
}

HttpResponse applyMerchant(Services &s, const HttpRequest &req, const AuthUser &user)
{
    const auto name = textField(bodyObject(req), "shop_name", 30);
    if (name.find_first_not_of(' ') == std::string::npos)
        throw ApiError(code::badRequest, "invalid shop_name");
    // A second application hits the primary key and is skipped, so exec reports 0 rows and the
    // caller gets the repeat error. The first shop name stays, even if the new request gives
    // another.
    auto q = s.ctx.db.prepare("INSERT INTO biz_merchants(user_id, shop_name, status, created_at) "
                              "VALUES(?,?,0,?) ON CONFLICT(user_id) DO NOTHING");
    q.bind(1, user.userId);
    q.bind(2, name);
    q.bind(3, s.ctx.clock.nowMs());
    if (q.exec() == 0)
        throw ApiError(code::bizRepeated, "请勿重复操作");
    return ok(Json{{"merchant", merchantOf(s, user.userId)}});
}
} // namespace

void addMarketRoutes(Services &services)
{
    // The handlers capture this reference, not a copy, so the Services object must outlive the
    // routes.
    auto &s = services;
    BizRoutes market(services, "market", marketSchema);
    market.add("GET", "/v1/biz/products",
               [&s](const HttpRequest &req, const AuthUser &u) { return listProducts(s, req, u); });
    market.add("POST", "/v1/biz/products", [&s](const HttpRequest &req, const AuthUser &u) {
        return createProduct(s, req, u);
    });
    market.add(
        "POST", "/v1/biz/products/:id/status",
        [&s](const HttpRequest &req, const AuthUser &u) { return setProductStatus(s, req, u); });
    market.add("POST", "/v1/biz/products/:id/buy",
               [&s](const HttpRequest &req, const AuthUser &u) { return buy(s, req, u); });
    market.add("GET", "/v1/biz/orders",
               [&s](const HttpRequest &req, const AuthUser &u) { return listOrders(s, req, u); });
    // One route serves all the order transitions; orderAction refuses an action that is not in the
    // table.
    market.add("POST", "/v1/biz/orders/:id/:action",
               [&s](const HttpRequest &req, const AuthUser &u) { return orderAction(s, req, u); });

    // No schema is passed here because biz_merchants is created by marketSchema, given to the
    // group above.
    BizRoutes merchant(services, "merchant");
    merchant.add("GET", "/v1/biz/merchant", [&s](const HttpRequest &, const AuthUser &u) {
        return ok(Json{{"merchant", merchantOf(s, u.userId)}});
    });
    merchant.add("POST", "/v1/biz/merchant", [&s](const HttpRequest &req, const AuthUser &u) {
        return applyMerchant(s, req, u);
    });
}

} // namespace wexa::server
