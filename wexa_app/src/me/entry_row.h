#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace wexa
{

// One tappable row of a settings-style list: an optional icon, the label, an optional grey
// line under it and an arrow at the right end. Disabled rows are greyed out and show their
// tooltip on hover, so that an entry whose screen is not there yet never looks dead.
class EntryRow : public QAbstractButton
{
    Q_OBJECT
public:
    EntryRow(const QString &label, const QString &subtitle = {}, const QIcon &icon = {},
             QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    QString subtitle() const { return _subtitle; }
    // A red label without the arrow (sign-out).
    void setDanger(bool danger);
    void setArrowVisible(bool visible);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _subtitle;
    bool _danger = false;
    bool _arrow = true;
    bool _hovered = false;
};

// A thin line between two rows of a card, indented like the labels.
QWidget *rowDivider(int indent = 16, QWidget *parent = nullptr);

} // namespace wexa
