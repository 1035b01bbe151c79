#pragma once

#include "biz/biz_records.h"
#include "ui/sheet_placement.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

class QFrame;

namespace wexa
{

// The product's sheet: over a dimmed backdrop at the bottom of a narrow window (centred with a
// close control on a wide one, sheet_placement.h), a drag
// handle, an icon square, the title, "shop · Wexa号 N", the price in red, the stock, the
// description and one full-width button. Esc or a click on the backdrop dismiss it.
// Keys: "product-sheet", "product-sheet-action".
class ProductSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 520;

    // What the button says for this user: "立即购买" for someone else's product, else
    // "下架商品" (listed) or "重新上架" (off the shelf).
    static QString actionText(const BizProduct &product, bool mine);

    // Shows the sheet; true when its button was pressed, false when dismissed.
    static QCoro::Task<bool> open(QWidget *context, BizProduct product, bool mine);

Q_SIGNALS:
    void finished(bool pressed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ProductSheet(QWidget *window, const BizProduct &product, bool mine);
    void _place();
    void _finish(bool pressed);

    QFrame *_panel;
    std::unique_ptr<SheetPlacement> _placement;
    bool _done = false;
};

} // namespace wexa
