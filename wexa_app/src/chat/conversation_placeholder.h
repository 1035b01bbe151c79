#pragma once

#include <QString>
#include <QWidget>

namespace wexa
{

// Stands where the conversation screen goes until that screen exists: the conversation's title
// in a header and a plain note that messages cannot be read here yet.
class ConversationPlaceholder : public QWidget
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
