/*
 * Lays out a fixed heading, a message and a button in one centred column. setText fills the
 * message, and a click on the button is passed on as the retry signal. The view loads nothing
 * itself, so its owner must connect that signal to start another attempt.
 */
#include "load_failed_view.h"

#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

LoadFailedView::LoadFailedView(QWidget *parent) : QWidget(parent), _text(new QLabel(this))
{
    setObjectName(QStringLiteral("load-failed"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // With stretch 1 here and 2 at the end, the group sits a little above the middle: of 300 spare
    // pixels, 100 go above and 200 below.
    column->addStretch(1);
    auto *title = new QLabel(QStringLiteral("加载失败"), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // Server texts are shown as typed.
    _text->setObjectName(QStringLiteral("load-failed-text"));
    _text->setTextFormat(Qt::PlainText);
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    theme::setRole(_text, "secondary");
    column->addWidget(_text);
    auto *retry = new QPushButton(QStringLiteral("重试"), this);
    retry->setObjectName(QStringLiteral("load-retry"));
    theme::setRole(retry, "primary");
    connect(retry, &QPushButton::clicked, this, &LoadFailedView::retry);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(2);
}

void LoadFailedView::setText(const QString &text)
{
    _text->setText(text);
}

QString LoadFailedView::text() const
{
    return _text->text();
}

} // namespace wexa
