/*
 * Shows the signed-in user's Wexa number in three forms: a QR code, a large label and a button
 * that copies it. The constructor reads the number from the session once, and the code, the label
 * and _copy() all work from that stored value. The widgets are built a single time, nested as
 * scaffold, scroll area, width-limited column and two cards.
 */
#include "receipt_page.h"

#include "chat_service.h"
#include "ui/biz_scaffold.h"
#include "ui/icon_loader.h"
#include "ui/qr_code.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Upper limit in pixels; in a narrower window the column shrinks with it.
constexpr int kReceiptColumnWidth = 520;
}

QString ReceiptPage::codeText(qint64 wexaNo)
{
    // Number 520 gives "wexa:520": the prefix, then plain decimal digits without grouping.
    return QStringLiteral("wexa:") + QString::number(wexaNo);
}

// The number is copied out of the session here, so the page needs no reference to chat afterwards.
ReceiptPage::ReceiptPage(ChatService &chat, QWidget *parent)
    : QWidget(parent), _wexaNo(chat.session().wexaNo)
{
    setObjectName(QStringLiteral("receipt-page"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new BizScaffold(QStringLiteral("收付款"));
    layout->addWidget(scaffold);

    auto *area = new QScrollArea();
    // Lets the content follow the width of the viewport, so that the word-wrapped labels reflow
    // instead of keeping their preferred width.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *middle = new QHBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget();
    // Width beyond the limit is left on both sides, which centres the column.
    column->setMaximumWidth(kReceiptColumnWidth);
    middle->addWidget(column);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 10, 0, 24);
    rows->setSpacing(0);

    auto *codeCard = new SectionCard();
    auto *card = codeCard->cardLayout();
    card->setContentsMargins(20, 20, 20, 20);
    card->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("我的收款码"));
    theme::setRole(heading, "title");
    heading->setAlignment(Qt::AlignCenter);
    card->addWidget(heading);
    auto *hint = new QLabel(QStringLiteral("对方用扫一扫识别此码，即可在 Wexa 中找到你"));
    theme::setRole(hint, "secondary");
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    card->addWidget(hint);
    auto *code = new QrCodeView(codeText(_wexaNo), 220);
    code->setObjectName(QStringLiteral("receipt-code"));
    code->setAccessibleName(QStringLiteral("收款码"));
    card->addWidget(code, 0, Qt::AlignHCenter);
    auto *number = new QLabel(QStringLiteral("Wexa号 %1").arg(_wexaNo));
    number->setObjectName(QStringLiteral("receipt-number"));
    number->setAlignment(Qt::AlignCenter);
    // The label hands out its font read-only, so a copy is changed and set again.
    QFont big = number->font();
    big.setPixelSize(22);
    big.setBold(true);
    number->setFont(big);
    card->addWidget(number);
    auto *copy = new QPushButton(IconLoader::icon(Icon::Copy, theme::kAppBarText),
                                 QStringLiteral("复制 Wexa号"));
    copy->setObjectName(QStringLiteral("receipt-copy"));
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, [this] { _copy(); });
    card->addWidget(copy, 0, Qt::AlignHCenter);
    rows->addWidget(codeCard);

    auto *aboutCard = new SectionCard();
    auto *aboutTitle = new QLabel(QStringLiteral("关于收付款"));
    QFont semi = aboutTitle->font();
    semi.setWeight(QFont::DemiBold);
    aboutTitle->setFont(semi);
    aboutCard->cardLayout()->addWidget(aboutTitle);
    auto *about = new QLabel(
        QStringLiteral("Wexa 线上支付通道尚未开通，暂不支持账户间转账与扫码付款。当前收款码可用于"
                       "扫码添加好友；支付能力开通后，此码将同时用于收款。"));
    about->setWordWrap(true);
    theme::setRole(about, "secondary");
    aboutCard->cardLayout()->addWidget(about);
    rows->addWidget(aboutCard);
    // Takes up the spare height, so the cards stay together at the top.
    rows->addStretch(1);

    // The content already has its layout at this point, as QScrollArea requires; the area owns the
    // widget from here on.
    area->setWidget(content);
    scaffold->setBody(area);
}

void ReceiptPage::_copy()
{
    // Copies the bare digits, without the "wexa:" prefix that the QR code carries.
    QGuiApplication::clipboard()->setText(QString::number(_wexaNo));
    toast(this, QStringLiteral("Wexa号已复制"));
}

} // namespace wexa
