#pragma once

#include "ui/biz_scaffold.h"

#include <QString>

namespace wexa
{

// Stands where the conversation screen goes until that screen exists: the conversation's title
// in the app bar (with the back button when pushed) and a plain note that messages cannot be
// read here yet.
class ConversationPlaceholder : public BizScaffold
{
    Q_OBJECT
public:
    ConversationPlaceholder(const QString &conversationId, const QString &title,
                            QWidget *parent = nullptr);

    QString conversationId() const { return _conversationId; }

private:
    QString _conversationId;
};

} // namespace wexa
