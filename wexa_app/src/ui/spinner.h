#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace wexa
{

// A small busy indicator: a turning arc, painted while shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 18, QColor color = Qt::white, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _size;
    QColor _color;
    int _angle = 0;
    QTimer *_timer;
};

// A caption above an input, as one column.
QWidget *labeledField(const QString &caption, QWidget *input, QWidget *parent = nullptr);

} // namespace wexa
