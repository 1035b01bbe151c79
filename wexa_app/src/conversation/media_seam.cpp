#include "media_seam.h"

#include "ui/transient_message.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace wexa::media_seam
{

QWidget *makeHoldToTalk(QWidget *parent)
{
    auto *area = new QPushButton(QStringLiteral("按住 说话"), parent);
    area->setObjectName(QStringLiteral("conversation-hold-to-talk"));
    area->setFixedHeight(42);
    area->setStyleSheet(QStringLiteral("QPushButton { background: white; border: none;"
                                       " border-radius: 6px; font-size: 15px; color: #191919; }"));
    QObject::connect(area, &QPushButton::pressed, area,
                     [area] { toast(area, QStringLiteral("语音消息即将推出")); });
    return area;
}

void showImage(QWidget *, const QString &path)
{
    openWithSystem(path);
}

void playVoice(QWidget *context, BubbleMedia &, const QString &, const QString &)
{
    toast(context, QStringLiteral("语音播放即将推出"));
}

void openWithSystem(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace wexa::media_seam
