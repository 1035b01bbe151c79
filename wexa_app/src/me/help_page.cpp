#include "help_page.h"

#include "app_version.h"
#include "entry_row.h"

#include "site_info.h"
#include "ui/detached.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

namespace wexa
{

namespace
{
// The operator's support address for this build.
constexpr const char *kSupportEmail = "support@wexa.chat";

struct Faq {
    const char *question;
    const char *answer;
};
constexpr std::array<Faq, 8> kFaqs{{
    {"如何添加好友或发起聊天？",
     "在「聊天」页点右上角 +，输入对方 Wexa号 即可发起会话；也可以在搜索中按 Wexa号或昵称查找。"
     "对方允许时可用手机号搜索，发现页的「扫一扫」也支持扫码添加。"},
    {"忘记密码怎么办？", "在登录页点「找回密码」，通过注册手机号的短信验证码即可重设密码。"},
    {"消息提醒是如何工作的？",
     "应用在线时，新消息会弹出系统通知；正在查看的会话不会重复提醒。Windows 端如未弹出通知，"
     "请在系统设置中允许 Wexa 显示通知。"},
    {"语音 / 视频通话有什么要求？",
     "需要双方客户端在线。打开会话后点右上角的电话或摄像机图标即可发起通话。"},
    {"群聊可以做什么？",
     "群主与管理员可以邀请成员、修改群资料；成员可以发送文字、图片、语音、视频与文件，也支持 @ "
     "提醒指定成员和引用回复消息。"},
    {"如何删除朋友圈动态？",
     "在「发现 → 朋友圈」中，长按自己的动态，或点击动态卡片上的删除按钮即可移除。"},
    {"怎样保护我的隐私？",
     "在「设置 → 隐私」中可以关闭手机号搜索、管理黑名单；被加入黑名单的用户无法再给你发消息。"},
    {"发现页的模块入口为什么是灰的？",
     "模块由管理员统一开关。入口置灰表示该模块暂未开放，可在发现页下拉刷新后查看最新状态。"},
}};
} // namespace

QString HelpPage::supportEmail()
{
    return QString::fromLatin1(kSupportEmail);
}

HelpPage::HelpPage(QString baseUrl, QWidget *parent)
    : BizScaffold(QStringLiteral("帮助与服务中心"), parent), _baseUrl(std::move(baseUrl))
{
    setObjectName(QStringLiteral("help-page"));
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);

    auto *contact = new SectionCard();
    contact->card()->setStyleSheet(QStringLiteral("background: #E8F8EF;"));
    auto *heading = new QLabel(QStringLiteral("服务中心"));
    theme::setRole(heading, "title");
    contact->cardLayout()->addWidget(heading);
    auto *intro = new QLabel(QStringLiteral("先看看下面的常见问题；仍未解决可联系我们："));
    intro->setWordWrap(true);
    contact->cardLayout()->addWidget(intro);
    auto *email = new QLabel(QStringLiteral("邮箱：") + supportEmail());
    email->setObjectName(QStringLiteral("help-email"));
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contact->cardLayout()->addWidget(email);
    _phone = new QLabel();
    _phone->setObjectName(QStringLiteral("help-phone"));
    _phone->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contact->cardLayout()->addWidget(_phone);
    column->addWidget(contact);

    auto *faqs = new SectionCard();
    faqs->cardLayout()->setContentsMargins(0, 2, 0, 2);
    faqs->cardLayout()->setSpacing(0);
    for (size_t i = 0; i < kFaqs.size(); ++i) {
        if (i > 0)
            faqs->cardLayout()->addWidget(rowDivider(16, faqs));
        auto *question = new EntryRow(QString::fromUtf8(kFaqs[i].question), {}, {}, faqs);
        question->setObjectName(QStringLiteral("help-question-%1").arg(i));
        question->setCheckable(true);
        auto *answer = new QLabel(QString::fromUtf8(kFaqs[i].answer), faqs);
        answer->setObjectName(QStringLiteral("help-answer-%1").arg(i));
        answer->setWordWrap(true);
        answer->setContentsMargins(16, 0, 16, 12);
        theme::setRole(answer, "secondary");
        answer->setVisible(false);
        connect(question, &EntryRow::toggled, answer, &QLabel::setVisible);
        faqs->cardLayout()->addWidget(question);
        faqs->cardLayout()->addWidget(answer);
    }
    column->addWidget(faqs);

    _footer = new QLabel();
    _footer->setObjectName(QStringLiteral("help-footer"));
    _footer->setAlignment(Qt::AlignCenter);
    theme::setRole(_footer, "secondary");
    QFont small = _footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _footer->setFont(small);
    _footer->setContentsMargins(16, 14, 16, 0);
    column->addWidget(_footer);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);

    _show(SiteInfo::fallback());
    runDetached(_loadSite(), QStringLiteral("site info failed: "));
}

void HelpPage::_show(const SiteInfo &info)
{
    _phone->setText(QStringLiteral("电话：") + info.supportPhone.trimmed());
    _phone->setVisible(info.hasPhone());
    _footer->setText(QStringLiteral("Wexa %1 · %2").arg(appVersionText(), info.companyName));
}

QCoro::Task<void> HelpPage::_loadSite()
{
    QPointer<HelpPage> self(this);
    const SiteInfo info = co_await loadSiteInfo(_baseUrl);
    if (self)
        _show(info);
}

} // namespace wexa
