/*
 * Holds sends that could not be stored and shows them as one line with a resend and a close
 * button. Changes to the list go through keep and take, which both end in _refresh, so the text
 * and the visibility follow the list. Files made by the app belong to the bar while it holds their
 * sends: drop and the destructor delete them, while take passes that duty to the caller.
 */
#include "unsent_bar.h"

#include "format.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace wexa
{

namespace
{

QString labelOf(const KeptSend &send)
{
    // A temporary file's name is left out of the label.
    const QString name = send.temporary ? QString() : QFileInfo(send.path).fileName();
    if (!send.kind)
        return voicePreview(send.durationMs);
    switch (*send.kind) {
    case attachment::Kind::image:
        // Without a name, trimming removes the space left after the bracket.
        return (QStringLiteral("[图片] ") + name).trimmed();
    case attachment::Kind::video:
        return (QStringLiteral("[视频] ") + name).trimmed();
    case attachment::Kind::file:
        break;
    }
    return QStringLiteral("[文件] ") + name;
}

} // namespace

QString keptText(const QList<KeptSend> &kept)
{
    if (kept.isEmpty())
        return {};
    QString text = QStringLiteral("未发送：") + labelOf(kept.first());
    // The count includes the send already named: three kept sends show the first label followed by
    // " 等 3 项".
    if (kept.size() > 1)
        text += QStringLiteral(" 等 %1 项").arg(kept.size());
    return text;
}

void removeIfTemporary(const KeptSend &send)
{
    if (send.temporary)
        QFile::remove(send.path);
}

UnsentBar::UnsentBar(QWidget *parent) : QWidget(parent), _text(new QLabel(this))
{
    setObjectName(QStringLiteral("conversation-unsent-bar"));
    // A plain QWidget subclass needs this attribute for its style sheet background to be painted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#conversation-unsent-bar { background: #FFF4E5; "
                                 "border-left: 3px solid #FA9D3B; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 6, 4);
    _text->setObjectName(QStringLiteral("conversation-unsent-text"));
    _text->setStyleSheet(QStringLiteral("color: #555555; font-size: 13px;"));
    // The width the text asks for is ignored, so a long file name can't widen the bar.
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_text, 1);
    auto *send = new QPushButton(QStringLiteral("重新发送"), this);
    send->setObjectName(QStringLiteral("conversation-unsent-send"));
    send->setCursor(Qt::PointingHandCursor);
    theme::setRole(send, "primary");
    connect(send, &QPushButton::clicked, this, &UnsentBar::sendRequested);
    row->addWidget(send);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("conversation-unsent-close"));
    close->setIcon(IconLoader::icon(Icon::Close, QColor(0x66, 0x66, 0x66)));
    close->setIconSize(QSize(16, 16));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("不再发送"));
    close->setAccessibleName(QStringLiteral("不再发送"));
    connect(close, &QToolButton::clicked, this, &UnsentBar::drop);
    row->addWidget(close);
    hide();
}

UnsentBar::~UnsentBar()
{
    // Sends handed out by take are no longer in the list, so their files stay.
    for (const KeptSend &send : _kept)
        removeIfTemporary(send);
}

QString UnsentBar::text() const
{
    return _text->text();
}

void UnsentBar::keep(KeptSend send)
{
    _kept.append(std::move(send));
    _refresh();
}

QList<KeptSend> UnsentBar::take()
{
    // The list is emptied before the refresh, which therefore clears the text and hides the bar.
    QList<KeptSend> taken = std::exchange(_kept, {});
    _refresh();
    return taken;
}

void UnsentBar::drop()
{
    // Going through take hides the bar first; the loop keeps the returned list alive until it
    // ends.
    for (const KeptSend &send : take())
        removeIfTemporary(send);
}

void UnsentBar::_refresh()
{
    _text->setText(keptText(_kept));
    setVisible(!_kept.isEmpty());
}

} // namespace wexa
