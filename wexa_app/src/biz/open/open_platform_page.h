#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QStackedWidget;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// The user's apps of the open platform (Discover tile "开放平台") with their credentials.
// Keys: "open-page", "open-loading", "open-list", "open-create", per app "open-app",
// "open-delete", "open-copy-id", "open-copy-secret", "open-secret" (the shortened text).
class OpenPlatformPage : public QWidget
{
    Q_OBJECT
public:
    explicit OpenPlatformPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<BizOpenApp> &apps() const { return _apps; }

    QCoro::Task<void> load();
    // The shown form of a secret: its first 8 characters and eight "•".
    static QString shortSecret(const QString &secret);

private:
    QString _token() const;
    QCoro::Task<void> _create();
    QCoro::Task<void> _delete(BizOpenApp app);
    void _copy(const QString &label, const QString &value);
    void _redraw();
    QWidget *_appCard(const BizOpenApp &app);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    CardColumn *_list;
    bool _loading = true;
    QList<BizOpenApp> _apps;
};

} // namespace wexa
