#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

namespace wexa
{

// The user's apps of the open platform (Discover tile "开放平台") with their credentials.
// Keys: "open-page", "open-loading", "open-list", "open-create", per app "open-app",
// "open-delete", "open-copy-id", "open-copy-secret", "open-secret" (the shortened text).
class OpenPlatformPage : public BizListPage
{
    Q_OBJECT
public:
    explicit OpenPlatformPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizOpenApp> &apps() const { return _apps; }

    QCoro::Task<void> load() override;
    // The shown form of a secret: its first 8 characters and eight "•".
    static QString shortSecret(const QString &secret);

private:
    QCoro::Task<void> _create();
    QCoro::Task<void> _delete(BizOpenApp app);
    void _copy(const QString &label, const QString &value);
    void redraw() override;
    QWidget *_appCard(const BizOpenApp &app);

    QList<BizOpenApp> _apps;
};

} // namespace wexa
