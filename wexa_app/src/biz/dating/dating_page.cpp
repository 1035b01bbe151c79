/*
 * The matchmaking screen, three tabs filled from a single DatingLists value. load() fetches that
 * value into _lists, and redraw() builds new cards from it. The buttons start the coroutines
 * like(), openChat() and editProfile(); like() and editProfile() change data on the server and
 * then call load(), so they never patch _lists themselves. The page can be destroyed while one of
 * these three waits, so they hold a QPointer to it and test it after each wait before touching the
 * page again.
 */
#include "dating_page.h"

#include "biz/kit/card_column.h"
#include "biz/kit/form_dialog.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kPink(0xEC, 0x40, 0x7A);
const QColor kBlue(0x1E, 0x88, 0xE5);

QPushButton *tonalAction(const QString &text, const QString &key)
{
    // Created without a parent; the layout that receives it places it under the card or row.
    auto *button = new QPushButton(text);
    button->setObjectName(key);
    theme::setRole(button, "tonal");
    return button;
}
} // namespace

// Empty or unreadable text gives 0, which lies below the 1900 limit in editProfile(), so one test
// there covers both bad input and years that are too early.
qint64 birthYearFromText(const QString &text)
{
    bool ok = false;
    const qint64 year = text.toLongLong(&ok, 10);
    return ok ? year : 0;
}

namespace
{
// The token is taken by value because the coroutine is suspended between requests and must not
// depend on the caller's string; biz is a reference and has to outlive the task. The requests run
// one after another, and an exception in one ends the task without a result, so a half-filled
// DatingLists is never returned.
QCoro::Task<DatingLists> fetchDatingLists(BizApi &biz, QString token)
{
    DatingLists lists;
    lists.profile = co_await biz.datingProfile(token);
    // Without a profile the other two requests are not sent and both lists stay empty.
    if (lists.profile) {
        lists.candidates = co_await biz.datingCandidates(token);
        lists.matches = co_await biz.datingMatches(token);
    }
    co_return lists;
}
} // namespace

DatingPage::DatingPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("婚恋"), QStringLiteral("dating-page"),
                  QStringLiteral("dating-loading"), parent)
{
    // The order fixes the numbers used in redraw(): list(0) is recommendations, list(1) mutual
    // likes, list(2) the user's own profile.
    addTabs(QStringLiteral("dating-tabs"),
            {{QStringLiteral("推荐"), QStringLiteral("dating-candidates")},
             {QStringLiteral("互相喜欢"), QStringLiteral("dating-matches")},
             {QStringLiteral("我的资料"), QStringLiteral("dating-mine")}});
    _createView = new QWidget();
    _createView->setObjectName(QStringLiteral("dating-create-view"));
    auto *createColumn = new QVBoxLayout(_createView);
    // One part of stretch above and two below place the content above the middle: 300 px of spare
    // height split into 100 and 200.
    createColumn->addStretch(1);
    auto *heart = new QLabel();
    heart->setPixmap(IconLoader::icon(Icon::Heart, kPink).pixmap(64, 64));
    heart->setAlignment(Qt::AlignCenter);
    createColumn->addWidget(heart);
    auto *lead = textLabel(QStringLiteral("先创建你的婚恋资料"), 17, 600);
    lead->setAlignment(Qt::AlignCenter);
    createColumn->addWidget(lead);
    auto *promise =
        textLabel(QStringLiteral("仅展示 Wexa号，手机号不会公开"), 12, 400, theme::kSecondaryText);
    promise->setAlignment(Qt::AlignCenter);
    createColumn->addWidget(promise);
    auto *createButton = new QPushButton(QStringLiteral("创建资料"));
    createButton->setObjectName(QStringLiteral("dating-create"));
    theme::setRole(createButton, "primary");
    connect(createButton, &QPushButton::clicked, this,
            [this] { runDetached(editProfile(), QStringLiteral("dating profile failed: ")); });
    createColumn->addSpacing(8);
    createColumn->addWidget(createButton, 0, Qt::AlignHCenter);
    createColumn->addStretch(2);
    addView(_createView);
    // Comes last because redraw() relies on the tabs and on _createView.
    start();
}

QCoro::Task<void> DatingPage::load()
{
    // The profile and both lists travel as one value, so parts of different loads are not mixed.
    co_await loadInto(fetchDatingLists(chat().biz(), token()), _lists);
}

void DatingPage::redraw()
{
    // Only a load that succeeded can tell that there is no profile yet.
    if (hasLoaded() && !_lists.profile)
        showView(_createView);
    QList<QWidget *> candidates;
    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (const BizDatingProfile &p : std::as_const(_lists.candidates))
        candidates << _profileCard(p, true);
    list(0)->setCards(candidates, QStringLiteral("暂时没有合适的推荐"),
                      IconLoader::icon(Icon::Heart, theme::kHintIcon));
    QList<QWidget *> matches;
    for (const BizDatingProfile &p : std::as_const(_lists.matches))
        matches << _profileCard(p, true);
    list(1)->setCards(matches, QStringLiteral("还没有互相喜欢的人"),
                      IconLoader::icon(Icon::Heart, theme::kHintIcon, IconStyle::filled));
    QList<QWidget *> mine;
    if (_lists.profile) {
        // The user's own card goes without the like and message buttons.
        mine << _profileCard(*_lists.profile, false);
        auto *edit = tonalAction(QStringLiteral("编辑资料"), QStringLiteral("dating-edit"));
        connect(edit, &QPushButton::clicked, this,
                [this] { runDetached(editProfile(), QStringLiteral("dating profile failed: ")); });
        // The wrapping row lets the button keep its natural width in the centre instead of
        // stretching across the list.
        auto *row = new QWidget();
        auto *line = new QHBoxLayout(row);
        line->addWidget(edit, 0, Qt::AlignHCenter);
        mine << row;
    }
    // Without a profile this passes an empty list, which leaves no old card of the user behind.
    list(2)->setItems(mine);
}

// Builds a card from top to bottom: symbol, texts and badge in one row, then the bio if there is
// one, then at most one button. The click handlers capture a copy of the profile, because _lists
// is replaced by the next load while a coroutine started here may still be running.
QWidget *DatingPage::_profileCard(const BizDatingProfile &profile, bool actions)
{
    QVBoxLayout *column = nullptr;
    QWidget *card = bizCard(&column, QStringLiteral("dating-card"));
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    const QColor tint = profile.male() ? kBlue : kPink;
    auto *symbol = new QLabel();
    symbol->setFixedSize(36, 36);
    symbol->setAlignment(Qt::AlignCenter);
    QColor pale = tint;
    // 36 of 255 is about 14 % opacity. The style sheet needs the HexArgb form to keep it: pink
    // becomes "#24ec407a", while the default name() would drop the alpha. The radius of 18 is half
    // the label's 36 px, which makes a circle.
    pale.setAlpha(36);
    symbol->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 18px;").arg(pale.name(QColor::HexArgb)));
    symbol->setPixmap(
        IconLoader::icon(profile.male() ? Icon::Male : Icon::Female, tint).pixmap(20, 20));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout();
    text->setSpacing(3);
    text->addWidget(textLabel(QStringLiteral("Wexa号 ") + QString::number(profile.wexaNo) +
                                  QStringLiteral(" · ") + QString::number(profile.age()) +
                                  QStringLiteral("岁"),
                              15, 600));
    QString meta = profile.city.isEmpty() ? QStringLiteral("未填城市") : profile.city;
    if (!profile.lookingFor.isEmpty())
        meta += QStringLiteral(" · 想找：") + profile.lookingFor;
    auto *metaLabel = textLabel(meta, 12, 400, theme::kSecondaryText);
    // People type this text themselves; as plain text, any markup in it is shown literally instead
    // of being rendered by the label.
    metaLabel->setTextFormat(Qt::PlainText);
    metaLabel->setWordWrap(true);
    text->addWidget(metaLabel);
    row->addLayout(text, 1);
    if (profile.likesMe) {
        auto *badge = badgeLabel(QStringLiteral("TA 喜欢了你"), kPink);
        badge->setObjectName(QStringLiteral("dating-likes-me"));
        row->addWidget(badge, 0, Qt::AlignTop);
    }
    column->addLayout(row);
    if (!profile.bio.isEmpty()) {
        auto *bio = textLabel(profile.bio, 13);
        bio->setTextFormat(Qt::PlainText);
        bio->setWordWrap(true);
        column->addWidget(bio);
    }
    if (actions) {
        auto *buttons = new QHBoxLayout();
        buttons->addStretch(1);
        // The user's own like decides which button appears, so a person already liked cannot be
        // liked again from the card. likesMe has no influence here; it adds the badge above.
        if (profile.liked) {
            auto *message = new QPushButton(QStringLiteral("发消息"));
            message->setObjectName(QStringLiteral("dating-message"));
            connect(message, &QPushButton::clicked, this, [this, profile] {
                runDetached(openChat(profile), QStringLiteral("dating chat failed: "));
            });
            buttons->addWidget(message);
        } else {
            auto *like = tonalAction(QStringLiteral("喜欢"), QStringLiteral("dating-like"));
            connect(like, &QPushButton::clicked, this, [this, profile] {
                // Inside this block the name like is the button, so the method has to be reached
                // through this.
                runDetached(this->like(profile), QStringLiteral("dating like failed: "));
            });
            buttons->addWidget(like);
        }
        column->addLayout(buttons);
    }
    return card;
}

// Sends the like, reloads, then reports. The profile is a copy, as the reload replaces the list it
// came from.
QCoro::Task<void> DatingPage::like(BizDatingProfile profile)
{
    QPointer<DatingPage> self(this);
    // Whether it is a match is known from the list as loaded before the like.
    const bool mutual = profile.likesMe;
    try {
        co_await chat().biz().likeDating(token(), profile.userId);
        if (!self)
            co_return;
        // Reloading before the toast lets the card change from the like button to the message
        // button first.
        co_await load();
        if (self)
            toast(this, mutual ? QStringLiteral("心动匹配成功，去「互相喜欢」看看吧")
                               : QStringLiteral("已喜欢，等待对方回应"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

QCoro::Task<void> DatingPage::openChat(BizDatingProfile profile)
{
    QPointer<DatingPage> self(this);
    try {
        // The conversation is merged into the store, so the conversation screen finds it. By
        // id: a number can change hands (vanity numbers) between loading and the click.
        const QString id = co_await chat().startDirectWith(profile.userId);
        // The title uses the number loaded with the card, while the conversation itself is
        // addressed by its id.
        if (self)
            openConversation(this, id, QStringLiteral("Wexa号 ") + QString::number(profile.wexaNo));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Serves both creating and editing. Without a profile the form starts with male, 1995 and empty
// texts, otherwise with the saved values. A cancelled form or a bad year ends it before anything
// is sent.
QCoro::Task<void> DatingPage::editProfile()
{
    QPointer<DatingPage> self(this);
    // A copy, since a load that finishes while the form is open can replace _lists.
    const std::optional<BizDatingProfile> current = _lists.profile;
    FormField gender{QStringLiteral("dating-gender"), QStringLiteral("性别  ")};
    gender.choices = {QStringLiteral("男"), QStringLiteral("女")};
    gender.initial = !current || current->male() ? QStringLiteral("男") : QStringLiteral("女");
    FormField year{QStringLiteral("dating-year"), QStringLiteral("出生年份"),
                   current ? QString::number(current->birthYear) : QStringLiteral("1995")};
    year.number = true;
    year.maxLength = 4;
    // The answers are read back by position: 0 gender, 1 year, 2 city, 3 bio, 4 looking for.
    // Moving a field here means changing the at() calls below.
    const QList<FormField> fields = {
        gender, year,
        FormField{QStringLiteral("dating-city"), QStringLiteral("城市"),
                  current ? current->city : QString()},
        FormField{QStringLiteral("dating-bio"), QStringLiteral("自我介绍"),
                  current ? current->bio : QString(), 2},
        FormField{QStringLiteral("dating-looking"), QStringLiteral("想找什么样的"),
                  current ? current->lookingFor : QString()}};
    const auto values =
        co_await askForm(this, QStringLiteral("dating-form"), QStringLiteral("婚恋资料"), fields,
                         QStringLiteral("保存"));
    if (!self || !values)
        co_return;
    const qint64 birthYear = birthYearFromText(values->at(1));
    // 1900 is the first year accepted; 1899 and the 0 from unreadable text stop here.
    if (birthYear < 1900) {
        toast(this, QStringLiteral("出生年份不正确"));
        co_return;
    }
    // The form works with the displayed words while the request takes English ones; anything other
    // than "女" is sent as male.
    const QString genderValue =
        values->at(0) == QStringLiteral("女") ? QStringLiteral("female") : QStringLiteral("male");
    try {
        co_await chat().biz().saveDatingProfile(token(), genderValue, birthYear,
                                                values->at(2).trimmed(), values->at(3).trimmed(),
                                                values->at(4).trimmed());
        if (!self)
            co_return;
        // After a first save this also fetches the candidates and matches, which are skipped as
        // long as there is no profile.
        co_await load();
        if (self)
            toast(this, QStringLiteral("资料已保存"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

} // namespace wexa
