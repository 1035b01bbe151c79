/*
 * Writes the demo rows of the moments and market modules straight into their tables with SQL, not
 * through the request handlers, so the handlers' checks do not run on this data. seedBizDemo hands
 * one list of people to both seeders, and the rows name a person by position in that list; the
 * highest position used is 4, so it must hold at least five users. The tables must exist
 * beforehand, since the code here only inserts. Each seeder reads the clock once and dates its
 * rows back from that moment.
 */
#include "biz_demo.h"

#include "biz_routes.h"
#include "crypto.h"
#include "demo_picture.h"
#include "services.h"
#include "time_units.h"

#include <filesystem>
#include <fstream>
#include <variant>

namespace wexa::server
{

namespace
{
// Binds the arguments in list order to the question marks of sql, which are numbered from 1, so
// both must agree in count and order. The variant lets one braced list mix text and integers, each
// bound as its own type.
void exec(Database &db, const char *sql,
          const std::vector<std::variant<std::string, std::int64_t>> &args)
{
    auto q = db.prepare(sql);
    int i = 1;
    for (const auto &arg : args) {
        if (const auto *text = std::get_if<std::string>(&arg))
            q.bind(i++, *text);
        else
            q.bind(i++, std::get<std::int64_t>(arg));
    }
    q.exec();
}

// A picture of the demo stored as an image that owner uploaded.
std::string picture(Services &s, const UserRow &owner, int scene, std::int64_t at)
{
    const std::string bytes = demoPicture(480, 360, scene);
    const std::string id = crypto::randomHex(16);
    // The unnamed stream is destroyed, and so closed, at the end of this statement, which means
    // the file is written out before the row with its id is inserted. Binary mode keeps the PNG
    // bytes unchanged.
    std::ofstream(std::filesystem::path(s.ctx.mediaDir) / id, std::ios::binary) << bytes;
    exec(s.ctx.db,
         "INSERT INTO media(id, owner_id, kind, mime, size, duration, created_at) "
         "VALUES(?, ?, 'image', 'image/png', ?, 0, ?)",
         {id, owner.id, std::int64_t(bytes.size()), at});
    return id;
}
} // namespace

void seedBizDemo(Services &services, const std::vector<UserRow> &people)
{
    seedMomentsDemo(services, people);
    seedMarketDemo(services, people);
}

void seedMomentsDemo(Services &s, const std::vector<UserRow> &p)
{
    auto &db = s.ctx.db;
    const std::int64_t now = s.ctx.clock.nowMs();
    // author, likes and comments hold positions in p, while scenes holds scene numbers for
    // demoPicture. An empty list adds no rows.
    struct Post {
        size_t author;
        std::int64_t ago;
        const char *text;
        std::vector<int> scenes;
        std::vector<size_t> likes;
        std::vector<std::pair<size_t, const char *>> comments;
    };
    const Post posts[] = {
        {1,
         3 * kHour,
         "周末徒步，山顶的风景太美了",
         {0, 2},
         {0, 2},
         {{2, "下次带上我！"}, {0, "照片拍得真好"}}},
        {0,
         26 * kHour,
         "傍晚的湖边，风很舒服",
         {1},
         {1},
         {{3, "这是哪里？"}, {0, "城西的湿地公园"}}},
        {2, 2 * kDay, "读完了《三体》第二部，黑暗森林法则细思极恐", {}, {0, 1, 3}, {}},
        {4, 5 * kDay, "今天加班到九点，明天继续……", {}, {}, {{0, "注意休息"}}},
    };
    for (const Post &post : posts) {
        const std::string id = biz::newId("m");
        const std::int64_t at = now - post.ago;
        exec(db, "INSERT INTO biz_moments(id, author_id, text, created_at) VALUES(?, ?, ?, ?)",
             {id, p[post.author].id, std::string(post.text), at});
        // Numbers the pictures from 0 in the order of scenes: the first post has scenes 0 and 2,
        // which get positions 0 and 1.
        std::int64_t position = 0;
        for (int scene : post.scenes)
            exec(db, "INSERT INTO biz_moment_media(moment_id, position, media_id) VALUES(?, ?, ?)",
                 {id, position++, picture(s, p[post.author], scene, at)});
        for (size_t who : post.likes)
            exec(db, "INSERT INTO biz_moment_likes(moment_id, user_id) VALUES(?, ?)",
                 {id, p[who].id});
        // The += yields the already raised time, so the first post's two comments are dated 7 and
        // 14 minutes after the post.
        std::int64_t later = at;
        for (const auto &[who, text] : post.comments)
            exec(db,
                 "INSERT INTO biz_moment_comments(id, moment_id, author_id, text, created_at) "
                 "VALUES(?, ?, ?, ?, ?)",
                 {biz::newId("k"), id, p[who].id, std::string(text), later += 7 * kMinute});
    }
}

void seedMarketDemo(Services &s, const std::vector<UserRow> &p)
{
    auto &db = s.ctx.db;
    const std::int64_t now = s.ctx.clock.nowMs();
    exec(db, "INSERT INTO biz_merchants(user_id, shop_name, status, created_at) VALUES(?, ?, 0, ?)",
         {p[2].id, std::string("雨桐的书屋"), now - 20 * kDay});

    // seller is a position in p, and price is in cents, so 8800 means 88.00.
    struct Product {
        size_t seller;
        const char *title;
        const char *description;
        std::int64_t price;
        std::int64_t stock; // left after the orders below
        std::int64_t status;
        std::int64_t ago;
    };
    const Product products[] = {
        {2, "《三体》全套三册", "九成新，无笔记，送书签", 8800, 4, 0, 6 * kDay},
        {2, "A5 手账本", "牛皮封面，120 页点阵内页", 2500, 10, 0, 5 * kDay},
        {0, "蓝牙耳机", "降噪款，买了两副，全新未拆", 12900, 1, 0, 4 * kDay},
        {0, "二手自行车", "骑了一年，车况良好，送车锁", 35000, 1, 0, 3 * kDay},
        {0, "24 寸显示器", "有一条细划痕，不影响使用", 20000, 1, 1, 8 * kDay},
        {1, "双人露营帐篷", "防雨面料，用过两次", 19900, 2, 0, 2 * kDay},
        {3, "手冲咖啡壶", "玻璃材质 600ml", 6800, 5, 0, 30 * kHour},
    };
    // ids[i] belongs to products[i]. The orders use one position for both, so the two lists must
    // stay in step.
    std::vector<std::string> ids;
    for (const Product &product : products) {
        ids.push_back(biz::newId("p"));
        exec(db,
             "INSERT INTO biz_products(id, seller_id, title, description, price_cents, stock, "
             "status, image_url, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, '', ?)",
             {ids.back(), p[product.seller].id, std::string(product.title),
              std::string(product.description), product.price, product.stock, product.status,
              now - product.ago});
    }
    // product is a position in products and buyer one in p. An order must be younger than its
    // product: the one for product 3 is two days old, the product three.
    struct Order {
        size_t product;
        size_t buyer;
        std::int64_t quantity;
        std::int64_t status;
        const char *address;
        std::int64_t ago;
    };
    const Order orders[] = {
        {0, 0, 1, 1, "北京市海淀区中关村大街 1 号，林晓 199****0001", 2 * kDay},
        {1, 0, 2, 0, "北京市海淀区中关村大街 1 号，林晓 199****0001", 5 * kHour},
        {2, 1, 1, 0, "上海市徐汇区漕溪北路 88 号，陈思远", 3 * kHour},
        {2, 4, 1, 2, "广州市天河区体育西路 20 号，刘洋", 3 * kDay},
        {3, 3, 1, 3, "深圳市南山区科技园，张伟", 2 * kDay},
    };
    for (const Order &order : orders) {
        const Product &product = products[order.product];
        // Title, seller and amount come from the product, so an order cannot disagree with it: two
        // notebooks at 2500 make 5000 cents.
        exec(db,
             "INSERT INTO biz_orders(id, product_id, product_title, buyer_id, seller_id, "
             "quantity, amount_cents, status, address, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, "
             "?, ?)",
             {biz::newId("o"), ids[order.product], std::string(product.title), p[order.buyer].id,
              p[product.seller].id, order.quantity, product.price * order.quantity, order.status,
              std::string(order.address), now - order.ago});
    }
}

} // namespace wexa::server
