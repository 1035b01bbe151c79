#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace wexa
{

class BizScaffold;
class ChatService;
class LoadFailedView;

// "商家中心": opening a shop under a shop name, then the shop card and the shelf state of my
// products. Until a load has succeeded, a failed one shows LoadFailedView ("重试"), never the
// form that opens a shop. Keys: "merchant-page", "merchant-loading", "merchant-shop-name",
// "merchant-open", "merchant-card", "merchant-product", "merchant-toggle", "merchant-publish".
class MerchantPage : public QWidget
{
    Q_OBJECT
public:
    explicit MerchantPage(ChatService &chat, QWidget *parent = nullptr);

    const std::optional<BizMerchant> &merchant() const { return _merchant; }
    const QList<BizProduct> &products() const { return _products; }
    bool isLoading() const { return _loading; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _openShop();
    QCoro::Task<void> _toggle(BizProduct product);
    QCoro::Task<void> _publish();

private:
    QString _token() const;
    void _redraw();
    QWidget *_buildApply();
    QWidget *_buildShop();

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    LoadFailedView *_failedView;
    QLineEdit *_shopName = nullptr;
    QPushButton *_publishButton;
    bool _loading = true;
    bool _hasLoaded = false;
    std::optional<BizMerchant> _merchant;
    QList<BizProduct> _products;
};

} // namespace wexa
