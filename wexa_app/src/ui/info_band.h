#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace wexa
{

class ElidedLabel;

// An on/off switch drawn as a rounded track with a knob; checkable, brand green when on.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(44, 26); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A clickable row of a settings-like band: a title, an optional value at the right or a
// second line under the title, an optional arrow, and an optional widget at the end. Texts
// that do not fit end in "…".
// Clicks, Enter and Space emit clicked().
class InfoRow : public QWidget
{
    Q_OBJECT
public:
    explicit InfoRow(const QString &title, QWidget *parent = nullptr);

    void setValue(const QString &value);
    void setSubtitle(const QString &text);
    void setArrow(bool on);
    void setTrailing(QWidget *widget);
    // A centred, coloured title and no arrow: destructive actions ("退出群聊").
    void setCentred(const QColor &color);
    void setTitleColor(const QColor &color);
    QString title() const;
    QString value() const;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _applyTitleColor();

    QColor _titleColor;
    ElidedLabel *_title;
    ElidedLabel *_value;
    ElidedLabel *_subtitle;
    QLabel *_arrow;
    QWidget *_end;
    bool _hovered = false;
};

// A white band of rows separated by thin dividers, with a grey gap above it.
class InfoBand : public QWidget
{
    Q_OBJECT
public:
    explicit InfoBand(QWidget *parent = nullptr);
    // Adds a widget (taken over) below the previous one.
    void add(QWidget *widget);
    QVBoxLayout *bandLayout() const { return _rows; }

private:
    QVBoxLayout *_rows;
};

// A scrolling grey column for bands; add bands to columnLayout().
class InfoColumn : public QWidget
{
    Q_OBJECT
public:
    explicit InfoColumn(QWidget *parent = nullptr);
    QVBoxLayout *columnLayout() const { return _column; }
    // Adds a band (taken over) below the others.
    void add(QWidget *band);
    // Removes every band (to build them again).
    void clear();

private:
    QVBoxLayout *_column;
};

} // namespace wexa
