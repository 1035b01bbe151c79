#pragma once

#include "tables.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLineEdit;
class QStackedLayout;
class QLabel;

namespace wexa
{

class ChatService;
class RowListView;

// Searches the stored messages of one conversation; a result opens the conversation at that
// message. Keys: "chat-search-page", "chat-search-input", "chat-search-button",
// "chat-search-hint", "chat-search-results".
class ChatSearchPage : public QWidget
{
    Q_OBJECT
public:
    ChatSearchPage(ChatService &service, const QString &conversationId, QWidget *parent = nullptr);

    QLineEdit *input() const { return _input; }
    RowListView *results() const { return _list; }
    bool hasSearched() const { return _searched; }
    const QList<db::Message> &messages() const { return _messages; }

    QCoro::Task<void> search();

private:
    QCoro::Task<void> _loadLabel();
    void _show();
    void _open(int row);

    ChatService &_service;
    QString _id;
    QLineEdit *_input;
    QStackedLayout *_stack;
    QLabel *_hint;
    RowListView *_list;
    QList<db::Message> _messages;
    QString _query;
    QString _label;
    bool _searched = false;
    int _generation = 0;
};

} // namespace wexa
