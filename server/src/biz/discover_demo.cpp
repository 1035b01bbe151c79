/*
 * Fills the Discover modules by calling their services as the demo users, so the data passes
 * through the same methods as real use. Ids and codes in one call's answer feed the later calls,
 * which fixes much of the order: a job before its applications, profiles before likes, a deposit
 * before its pickup. Steps that belong in the past run inside at(), which shifts the shared clock
 * for that step only. The first person is the demo account, and positions go up to 10, so at least
 * eleven people are needed; at() on the list throws when one is missing.
 */
#include "discover_demo.h"

#include "dating_service.h"
#include "express_service.h"
#include "games_service.h"
#include "jobs_service.h"
#include "locker_service.h"
#include "mail_service.h"
#include "media_link_service.h"
#include "membership_service.h"
#include "open_app_service.h"
#include "services.h"
#include "time_units.h"

#include <functional>

namespace wexa::server
{

namespace
{
// Builds the signed-in user the services expect without a real login. Just these three fields are
// filled in; the others keep their defaults.
AuthUser as(const UserRow &user)
{
    AuthUser auth;
    auth.userId = user.id;
    auth.wexaNo = user.wexaNo;
    auth.role = user.role;
    return auth;
}

// Runs fn as if it were `ago` milliseconds before now.
void at(ServerContext &ctx, std::int64_t ago, const std::function<void()> &fn)
{
    // The shift is added to the offset found here and that same value is put back, so a clock that
    // was already shifted stays so. With an offset of 0 and an ago of one hour, fn sees an offset
    // of minus one hour.
    const std::int64_t offset = ctx.clock.offsetMs();
    ctx.clock.setOffsetMs(offset - ago);
    fn();
    ctx.clock.setOffsetMs(offset);
}
} // namespace

void seedDiscoverDemo(Services &services, const std::vector<UserRow> &people)
{
    ServerContext &ctx = services.ctx;
    const auto me = as(people.at(0));
    auto who = [&people](size_t i) { return as(people.at(i)); };

    biz::JobsService jobs(ctx);
    // Declared outside the lambdas because the applications further down need these ids.
    // Converting the JSON value to a string throws if the answer holds no text id.
    std::string frontEnd, intern;
    at(ctx, 3 * kDay, [&] {
        frontEnd = jobs.create(
            who(1), Json{{"title", "前端开发工程师"},
                         {"company", "椰风科技"},
                         {"city", "海口"},
                         {"salary", "15k-25k"},
                         {"description", "负责桌面与移动端界面开发，熟悉 C++/Qt "
                                         "或 React 优先。\n弹性工作，年终奖。"}})["job"]["id"];
    });
    at(ctx, 2 * kDay, [&] {
        jobs.create(who(2), Json{{"title", "UI 设计师"},
                                 {"company", "小岛设计工作室"},
                                 {"city", "三亚"},
                                 {"salary", ""},
                                 {"description", "负责 App 视觉与插画，能独立完成设计规范。"}});
    });
    // Created and closed within one shifted step, so both happen 30 days back and the demo has a
    // closed job as well as open ones.
    at(ctx, 30 * kDay, [&] {
        const std::string old = jobs.create(who(4), Json{{"title", "店长"},
                                                         {"company", "刘记咖啡"},
                                                         {"city", "海口"},
                                                         {"salary", "8k"},
                                                         {"description", ""}})["job"]["id"];
        jobs.close(who(4), old);
    });
    at(ctx, 1 * kDay, [&] {
        intern = jobs.create(me, Json{{"title", "产品经理实习生"},
                                      {"company", "Wexa 团队"},
                                      {"city", "深圳"},
                                      {"salary", "200/天"},
                                      {"description", "参与发现页各模块的需求与验收，每周至少到岗 "
                                                      "4 天。"}})["job"]["id"];
    });
    // The demo account applies to another person's job, and two people apply to the job it posted,
    // so it is seen on both sides. Each application is later than its job: 20 hours against 3
    // days, and 5 and 4 hours against 1 day.
    at(ctx, 20 * kHour, [&] {
        jobs.apply(me, frontEnd, Json{{"message", "有三年 Qt 开发经验，作品见附件。"}});
    });
    at(ctx, 5 * kHour, [&] {
        jobs.apply(who(3), intern, Json{{"message", "我对产品很感兴趣，随时可以面试。"}});
    });
    at(ctx, 4 * kHour, [&] { jobs.apply(who(5), intern, Json{{"message", ""}}); });

    biz::DatingService dating(ctx);
    struct Profile {
        size_t person;
        const char *gender;
        int year;
        const char *city;
        const char *bio;
        const char *lookingFor;
    };
    const Profile profiles[] = {
        {0, "female", 1996, "深圳", "喜欢徒步和羽毛球，周末常去海边。", "真诚、爱运动"},
        {6, "male", 1994, "深圳", "程序员，会做饭，养了一只橘猫。", "温柔善良"},
        {8, "male", 1993, "广州", "摄影爱好者，想找人一起看展。", ""},
        {10, "male", 1995, "", "", "聊得来"},
        {9, "female", 1998, "海口", "在读研究生。", "上进"},
    };
    // All profiles are saved before the first like, because like() refuses a user without a
    // profile and a target without one.
    for (const auto &p : profiles)
        dating.saveProfile(who(p.person), Json{{"gender", p.gender},
                                               {"birth_year", p.year},
                                               {"city", p.city},
                                               {"bio", p.bio},
                                               {"looking_for", p.lookingFor}});
    // Persons 6 and 8 like the demo account, which likes only 8 back. So 8 becomes a match, while
    // 6 remains a candidate who likes the viewer.
    dating.like(who(6), Json{{"user_id", people.at(0).id}});
    dating.like(who(8), Json{{"user_id", people.at(0).id}});
    dating.like(me, Json{{"user_id", people.at(8).id}});

    biz::ExpressService express(ctx);
    std::string book;
    // The record is 48 hours old and its events follow at 47, 30 and 6 hours, so none comes before
    // the record. The second parcel further down gets no event.
    at(ctx, 2 * kDay, [&] {
        book = express.add(me, Json{{"tracking_no", "SF1408823716"},
                                    {"carrier", "顺丰速运"},
                                    {"note", "新买的登山鞋"}})["record"]["id"];
    });
    at(ctx, 47 * kHour, [&] {
        express.addEvent(me, book, Json{{"description", "已揽收，深圳宝安"}});
    });
    at(ctx, 30 * kHour, [&] {
        express.addEvent(me, book, Json{{"description", "到达广州转运中心"}});
    });
    at(ctx, 6 * kHour, [&] {
        express.addEvent(me, book, Json{{"description", "派送中，快递员 138****2046"}});
    });
    at(ctx, 5 * kDay, [&] {
        express.add(me,
                    Json{{"tracking_no", "YT7738201954"}, {"carrier", "圆通速递"}, {"note", ""}});
    });

    biz::LockerService lockers(ctx);
    // This id is kept because the parcels go into this locker; the second one stays empty. The
    // slot numbers used below, 3, 7 and 1, lie within its 12 slots.
    const std::string locker = lockers.create(me, Json{{"name", "小区东门快递柜"},
                                                       {"address", "椰林小区东门"},
                                                       {"slots", 12}})["locker"]["id"];
    lockers.create(me, Json{{"name", "公司前台柜"}, {"address", ""}, {"slots", 8}});
    struct Parcel {
        const char *tracking;
        const char *carrier;
        const char *phone;
        int slot;
        std::int64_t ago;
    };
    const Parcel parcels[] = {
        {"JD0099123871", "京东物流", "13800002046", 3, 26 * kHour},
        {"ZT5512093388", "中通快递", "", 7, 3 * kHour},
        {"SF1402209931", "顺丰速运", "13900001234", 1, 50 * kHour},
    };
    std::string handedOut;
    for (const auto &p : parcels)
        at(ctx, p.ago, [&] {
            const auto parcel = lockers.deposit(me, locker,
                                                Json{{"tracking_no", p.tracking},
                                                     {"carrier", p.carrier},
                                                     {"phone", p.phone},
                                                     {"slot_no", p.slot}})["parcel"];
            // Only the parcel in slot 1 is collected later, so only its code is kept. It is
            // deposited 50 hours back and picked up 20 hours back, while the other two remain in
            // the locker.
            if (p.slot == 1)
                handedOut = parcel["pickup_code"];
        });
    at(ctx, 20 * kHour, [&] { lockers.pickup(me, locker, Json{{"pickup_code", handedOut}}); });

    biz::MailService mail(ctx);
    // The recipient is given by Wexa number, not by user id, and three senders share this value.
    const auto toMe = Json(people.at(0).wexaNo);
    at(ctx, 2 * kDay, [&] {
        mail.send(who(3), Json{{"to_wexa_no", toMe},
                               {"subject", "周六徒步路线"},
                               {"body", "香山北门集合，走樱桃沟到鬼见愁，全程约 6 公里。\n"
                                        "记得带够水。"}});
    });
    at(ctx, 26 * kHour, [&] {
        mail.send(who(1),
                  Json{{"to_wexa_no", toMe},
                       {"subject", "简历已收到"},
                       {"body", "你好，你投递的前端开发工程师简历已收到，我们会尽快联系你。"}});
    });
    at(ctx, 40 * kMinute, [&] {
        mail.send(who(2), Json{{"to_wexa_no", toMe},
                               {"subject", "《三体》读书会"},
                               {"body", "下周三晚上七点，图书馆二楼，欢迎带朋友来。"}});
    });
    at(ctx, 25 * kHour, [&] {
        mail.send(me, Json{{"to_wexa_no", people.at(1).wexaNo},
                           {"subject", "作品集补充"},
                           {"body", "附上最近做的两个项目说明，请查收。"}});
    });
    // Everything but the newest mail has been read.
    const auto inbox = mail.list(me, false)["mails"];
    // Skipping index 0 relies on the list being ordered newest first. Of the three mails sent
    // above, the one from 40 minutes ago then stays unread and the other two are marked. An empty
    // list skips the loop.
    for (size_t i = 1; i < inbox.size(); ++i)
        mail.markRead(me, inbox[i]["id"]);

    biz::MembershipService membership(ctx);
    at(ctx, 10 * kDay, [&] { membership.buy(me, Json{{"plan", "month"}}); });

    biz::GamesService games(ctx);
    // Each pair is a person's position and a score. Person 0 appears twice, with 12288 and then
    // 3072, so the data includes a player whose later score is lower. These run without at() and
    // so at the current time.
    const std::pair<size_t, int> scores[] = {{1, 20480}, {3, 16392}, {0, 12288}, {5, 9216},
                                             {7, 7168},  {0, 3072},  {9, 2560},  {2, 1024}};
    for (const auto &[person, score] : scores)
        games.submit(who(person), Json{{"score", score}});

    biz::OpenAppService apps(ctx);
    at(ctx, 6 * kDay, [&] { apps.create(me, Json{{"name", "徒步打卡小程序"}}); });

    biz::MediaLinkService media(ctx);
    // kind is "music" or "video", the same two values that moduleOf accepts for the shared media
    // endpoint. The artist may be empty, as in the second entry.
    struct Link {
        size_t person;
        const char *kind;
        const char *title;
        const char *artist;
        const char *url;
    };
    const Link links[] = {
        {1, "music", "海边的风", "椰子乐队", "https://media.wexa.example/music/sea-breeze.mp3"},
        {2, "music", "晴天", "", "https://music.example.com/song/1234"},
        {0, "music", "夜跑歌单", "林晓", "https://media.wexa.example/music/night-run.m4a"},
        {3, "video", "香山徒步 vlog", "张伟", "https://media.wexa.example/video/xiangshan.mp4"},
        {4, "video", "手冲咖啡入门", "刘记咖啡", "https://video.example.com/watch?v=coffee"},
    };
    for (const auto &l : links)
        media.share(
            who(l.person),
            Json{{"kind", l.kind}, {"title", l.title}, {"artist", l.artist}, {"url", l.url}});
}

} // namespace wexa::server
