/*
 * Fills a server with a demo world once and keeps the demo account's sign-in in a JSON file.
 * seedDemo first reads that file and the "demo.seeded" setting; a seeded database gets no new
 * rows, only a check that the account exists and a rewritten file. Otherwise a Seeder creates the
 * people, then the friendships, then the chats and groups, partly with direct SQL and partly
 * through the real services. Its history method shifts the shared server clock so that sent
 * messages carry past times. People are addressed by their position in kPeople throughout, so that
 * order matters.
 */
#include "demo_seed.h"

#include "biz/biz_demo.h"
#include "biz/discover_demo.h"
#include "crypto.h"
#include "services.h"
#include "time_units.h"
#include "users.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace wexa::server
{

namespace
{
namespace fs = std::filesystem;

struct Person {
    const char *phone;
    const char *nickname;
};

// The demo account comes first; everyone shares its password, so that a second client
// (wexa-cli) can talk to the demo account. 199 0000 xxxx: numbers no real subscriber would type.
const Person kPeople[] = {
    {"19900000001", "林晓"}, {"19900000002", "陈思远"},   {"19900000003", "王雨桐"},
    {"19900000004", "张伟"}, {"19900000005", "刘洋"},     {"19900000006", "赵敏"},
    {"19900000007", "孙浩"}, {"19900000008", "周婷"},     {"19900000009", "吴磊"},
    {"19900000010", "郑爽"}, {"19900000011", "冯宇"},     {"19900000012", "何佳"},
    {"19900000013", "孙悦"}, {"19900000014", "推销小李"},
};
// Indexes into kPeople of the demo account's contacts that are not plain friends.
constexpr size_t kRequester = 12;
constexpr size_t kBlocked = 13;

struct Line {
    int from; // index into kPeople
    // Milliseconds before now. Each list of lines runs from the largest value to the smallest, so
    // that messages are sent in the order of their times.
    std::int64_t ago;
    const char *text;
};

// Gives nothing when the file can't be opened, isn't a JSON object, or lacks phone or password as
// a string. The wexa number is not read back: wexaNo stays 0 until seedDemo fills it from the user
// row.
std::optional<DemoSignIn> readSignIn(const fs::path &file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    // With exceptions turned off, broken JSON gives a discarded value, which then fails the
    // is_object test below.
    const Json json = Json::parse(in, nullptr, false);
    if (!json.is_object() || !json.contains("phone") || !json.contains("password") ||
        !json["phone"].is_string() || !json["password"].is_string())
        return std::nullopt;
    DemoSignIn signIn;
    signIn.phone = json["phone"].get<std::string>();
    signIn.password = json["password"].get<std::string>();
    return signIn;
}

void writeSignIn(const fs::path &file, const DemoSignIn &signIn)
{
    // The file holds a plain password, so it must be private from the moment it is created: 0666
    // with mask 077 gives 0600. The mask belongs to the whole process, so it is put back right
    // after the write.
    const auto old = ::umask(077);
    {
        // The inner block closes the stream, which flushes it, before the mask and the permissions
        // are touched.
        std::ofstream out(file, std::ios::trunc);
        out << Json{{"phone", signIn.phone},
                    {"wexa_no", signIn.wexaNo},
                    {"password", signIn.password}}
                   .dump(2)
            << "\n";
    }
    ::umask(old);
    // The mask affects only a newly created file; this narrows one that already existed with wider
    // permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

class Seeder
{
public:
    Seeder(Services &services) : _s(services), _ctx(services.ctx) {}

    // Finds or creates a user by phone. An existing row is returned as it is, and the password is
    // then ignored. A new row is built in memory and inserted, not read back, so fields not set
    // here keep UserRow's defaults.
    UserRow person(const Person &who, const std::string &password)
    {
        if (auto existing = userByPhone(_ctx.db, who.phone))
            return *existing;
        UserRow user;
        user.id = "u" + crypto::randomHex(12);
        user.phone = who.phone;
        user.nickname = who.nickname;
        user.wexaNo = nextWexaNo(_ctx.db);
        auto q = _ctx.db.prepare("INSERT INTO users(id, wexa_no, phone, password_hash, nickname, "
                                 "created_at) VALUES(?, ?, ?, ?, ?, ?)");
        q.bind(1, user.id);
        q.bind(2, user.wexaNo);
        q.bind(3, user.phone);
        q.bind(4, crypto::hashPassword(password));
        q.bind(5, user.nickname);
        // Sixty days back puts the account before its friendships (50 days) and before the oldest
        // chat line (40 days).
        q.bind(6, _ctx.clock.nowMs() - 60 * kDay);
        q.exec();
        return user;
    }

    // Friendship is stored as two rows, one for each direction, so both users find the other under
    // their own id. A pair that is already there is left alone.
    void befriend(const UserRow &a, const UserRow &b)
    {
        for (const auto &[x, y] : {std::pair{a.id, b.id}, std::pair{b.id, a.id}}) {
            auto f = _ctx.db.prepare(
                "INSERT INTO friends(user_id, friend_id, created_at) VALUES(?, ?, ?) "
                "ON CONFLICT DO NOTHING");
            f.bind(1, x);
            f.bind(2, y);
            f.bind(3, _ctx.clock.nowMs() - 50 * kDay);
            f.exec();
        }
    }

    // Makes the caller identity that the services expect, without a real sign-in: sessionId and
    // deviceId stay empty.
    static AuthUser as(const UserRow &user)
    {
        AuthUser auth;
        auth.userId = user.id;
        auth.wexaNo = user.wexaNo;
        auth.role = user.role;
        return auth;
    }

    // Sends the lines as if they had been sent `ago` milliseconds before now.
    void history(const std::string &conversationId, const std::vector<UserRow> &people,
                 const std::vector<Line> &lines)
    {
        // The clock may already be shifted, so each line is placed relative to the starting offset
        // and that offset is put back at the end. With a starting offset of 0 and an ago of 25
        // minutes, the message is sent at offset -1,500,000.
        const std::int64_t offset = _ctx.clock.offsetMs();
        for (const Line &line : lines) {
            _ctx.clock.setOffsetMs(offset - line.ago);
            NewMessage message;
            message.conversationId = conversationId;
            message.clientMsgId = "demo-" + crypto::randomHex(8);
            message.type = 1;
            message.content = Json{{"text", line.text}}.dump();
            // line.from picks the sender, so people must be in kPeople order and the sender should
            // belong to the conversation.
            _s.conversations.send(people[size_t(line.from)].id, message);
        }
        _ctx.clock.setOffsetMs(offset);
    }

    void request(const UserRow &from, const UserRow &to, const std::string &message)
    {
        auto q = _ctx.db.prepare("INSERT INTO friend_requests(id, from_id, to_id, message, "
                                 "created_at) VALUES(?, ?, ?, ?, ?)");
        q.bind(1, "r" + crypto::randomHex(12));
        q.bind(2, from.id);
        q.bind(3, to.id);
        q.bind(4, message);
        q.bind(5, _ctx.clock.nowMs() - 2 * kHour);
        q.exec();
    }

    // Blocking goes one way: only who's row is written, and nothing is stored for the other side.
    void block(const UserRow &who, const UserRow &blocked)
    {
        auto q =
            _ctx.db.prepare("INSERT INTO blocks(user_id, blocked_id, created_at) VALUES(?, ?, ?) "
                            "ON CONFLICT DO NOTHING");
        q.bind(1, who.id);
        q.bind(2, blocked.id);
        q.bind(3, _ctx.clock.nowMs() - 5 * kDay);
        q.exec();
    }

    void readUpTo(const std::string &conversationId, const UserRow &user, std::int64_t seq)
    {
        _s.conversations.markRead(user.id, conversationId, seq);
    }

private:
    Services &_s;
    ServerContext &_ctx;
};
} // namespace

DemoSignIn seedDemo(Services &services, const fs::path &dataDir)
{
    ServerContext &ctx = services.ctx;
    const fs::path file = dataDir / "demo-sign-in.json";
    auto stored = readSignIn(file);
    // A missing setting counts as not seeded.
    const bool seeded = ctx.db.setting("demo.seeded").value_or("") == "1";

    DemoSignIn signIn;
    signIn.phone = kPeople[0].phone;
    // Only the password is taken from the stored file; the phone comes from kPeople. Without a
    // usable file, the password gets six random digits.
    signIn.password = stored ? stored->password : "wexa" + crypto::randomDigits(6);

    if (seeded) {
        auto user = userByPhone(ctx.db, signIn.phone);
        // A seeded database without the demo account can't be repaired by seeding again, so the
        // start fails with an error.
        if (!user)
            throw std::runtime_error("the demo account is gone; use a new data directory");
        if (!stored) {
            // The file was lost: the account gets the newly drawn password.
            auto q = ctx.db.prepare("UPDATE users SET password_hash=? WHERE id=?");
            q.bind(1, crypto::hashPassword(signIn.password));
            q.bind(2, user->id);
            q.exec();
        }
        signIn.wexaNo = user->wexaNo;
        writeSignIn(file, signIn);
        return signIn;
    }

    Seeder seed(services);
    // Filled in kPeople order, so people[i] is the row for kPeople[i]. The histories and the
    // kRequester and kBlocked indexes depend on this.
    std::vector<UserRow> people;
    for (const Person &who : kPeople)
        people.push_back(seed.person(who, signIn.password));
    // A reference into the vector: people must not grow after this point, or me would dangle.
    const UserRow &me = people[0];
    // Indexes 1 to 11 become friends; 12 and 13 are the requester and the blocked one. A new
    // friend has to go before index 12, with both constants moved up.
    for (size_t i = 1; i < kRequester; ++i)
        seed.befriend(me, people[i]);
    seed.befriend(people[1], people[2]);
    seed.befriend(people[1], people[3]);

    // 陈思远: last evening's plan and one message this morning that is still unread.
    const std::string siyuan =
        services.conversations.createDirect(Seeder::as(me), people[1].id)["id"].get<std::string>();
    seed.history(siyuan, people,
                 {{1, 26 * kHour, "周六的徒步你去吗？"},
                  {0, 26 * kHour - 2 * kMinute, "去呀，几点集合？"},
                  {1, 26 * kHour - 5 * kMinute, "早上八点，地铁站 B 口见"},
                  {1, 25 * kMinute, "记得带水和防晒霜，山上太阳很大"}});
    // Four messages were sent and the demo account has read three, which leaves the last one
    // unread. The other side has read all four.
    seed.readUpTo(siyuan, me, 3);
    seed.readUpTo(siyuan, people[1], 4);

    // The hiking group, read to the end.
    Json body{{"name", "周末徒步小组"},
              {"member_ids", Json::array({me.id, people[1].id, people[2].id})}};
    // 张伟 creates this group, so he is its owner and the demo account is an ordinary member. The
    // creator is added by create and needs no entry in member_ids.
    const std::string group =
        services.groups.create(Seeder::as(people[3]), body)["id"].get<std::string>();
    seed.history(group, people,
                 {{3, 3 * kHour, "大家好，这周六去香山，天气预报是晴天"},
                  {2, 3 * kHour - 4 * kMinute, "太好了，我带相机"},
                  {1, 3 * kHour - 9 * kMinute, "我来准备午餐，有忌口的告诉我"},
                  {0, 2 * kHour + 30 * kMinute, "好的，路线我来规划"}});
    for (int i : {0, 1, 2, 3})
        seed.readUpTo(group, people[size_t(i)], 4);

    // 王雨桐: a few days ago, the demo account had the last word.
    const std::string yutong =
        services.conversations.createDirect(Seeder::as(me), people[2].id)["id"].get<std::string>();
    seed.history(yutong, people,
                 {{2, 3 * kDay, "上次说的那本《三体》我带来了"},
                  {0, 3 * kDay - 3 * kMinute, "太好了，明天午饭时给我吧"}});
    seed.readUpTo(yutong, me, 2);
    seed.readUpTo(yutong, people[2], 2);

    // 刘洋: an old conversation.
    const std::string yang =
        services.conversations.createDirect(Seeder::as(me), people[4].id)["id"].get<std::string>();
    seed.history(yang, people,
                 {{4, 40 * kDay, "好久不见，最近怎么样？"},
                  {0, 40 * kDay - 10 * kMinute, "挺好的，改天一起吃饭"}});
    seed.readUpTo(yang, me, 2);
    seed.readUpTo(yang, people[4], 2);

    // The demo account's own club: twelve members and an announcement.
    Json clubMembers = Json::array();
    // Eleven friends plus the demo account as creator make the twelve members.
    for (size_t i = 1; i < kRequester; ++i)
        clubMembers.push_back(people[i].id);
    const std::string club = services.groups
                                 .create(Seeder::as(me), Json{{"name", "羽毛球俱乐部"},
                                                              {"member_ids", clubMembers}})["id"]
                                 .get<std::string>();
    // Only the owner may change a group, and me created this one. The name is absent from the
    // body, so it stays.
    services.groups.update(Seeder::as(me), club,
                           Json{{"announcement", "每周三晚七点，体育馆 3 号场。\n"
                                                 "请自带球拍，场地费 AA。"}});
    seed.history(club, people,
                 {{5, 5 * kHour, "这周三谁来？我带一筒新球"},
                  {7, 5 * kHour - 3 * kMinute, "我来！"},
                  {0, 4 * kHour, "场地订好了，3 号场"}});
    for (size_t i = 0; i < kRequester; ++i)
        seed.readUpTo(club, people[i], 3);
    seedDiscoverDemo(services, people);

    // Someone waiting for an answer, and someone the demo account blocked.
    seed.request(people[kRequester], me, "你好，我是羽毛球俱乐部的孙悦");
    seed.block(me, people[kBlocked]);
    seedBizDemo(services, people);

    // The console's variety: the demo account founds the service, 陈思远 helps run it, and two
    // more accounts are frozen and deleted.
    auto setUser = [&ctx](const char *sql, const std::string &id) {
        auto q = ctx.db.prepare(sql);
        q.bind(1, id);
        q.exec();
    };
    // These updates change the database only; the rows in people keep the role they were loaded
    // with.
    setUser("UPDATE users SET role='admin' WHERE id=?", people[0].id);
    setUser("UPDATE users SET role='admin' WHERE id=?", people[1].id);
    // These two are kept out of kPeople and people, so they have no chats here and demoSignInText
    // doesn't list them.
    const Person frozen{"19900000015", "赵磊"};
    const Person deleted{"19900000016", "孙婷"};
    setUser("UPDATE users SET status=1 WHERE id=?", seed.person(frozen, signIn.password).id);
    // Clearing the phone releases the number, while the row itself stays behind, marked as
    // deleted.
    setUser("UPDATE users SET deleted=1, phone=NULL WHERE id=?",
            seed.person(deleted, signIn.password).id);

    // Set after all the seeding steps, so a start that failed halfway does not count as seeded.
    ctx.db.setSetting("demo.seeded", "1");
    signIn.wexaNo = me.wexaNo;
    writeSignIn(file, signIn);
    return signIn;
}

std::string demoSignInText(const DemoSignIn &signIn)
{
    std::ostringstream out;
    out << "Demo sign-in: 账号 " << signIn.phone << " (or Wexa号 " << signIn.wexaNo << "), 密码 "
        << signIn.password << "\n";
    out << "The other demo people share that password:";
    // Starts at 1 because the demo account is already printed above. Entries are separated by
    // commas, and the last one, index 13, ends the line instead.
    for (size_t i = 1; i < std::size(kPeople); ++i)
        out << " " << kPeople[i].phone << " " << kPeople[i].nickname
            << (i + 1 < std::size(kPeople) ? "," : "\n");
    return out.str();
}

} // namespace wexa::server
