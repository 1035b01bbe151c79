#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QWidget>

class QBoxLayout;
class QButtonGroup;
class QLabel;

namespace wexa
{

// One destination of the navigation bar: icon over label, the selection shown by a
// brand-green tinted pill behind a brand-green icon. Screen readers meet it as a tab
// (kit_accessibility.h), not as the check box a checkable button would be.
class NavigationButton : public QAbstractButton
{
    Q_OBJECT
public:
    NavigationButton(const QString &label, QIcon icon, QIcon selectedIcon,
                     QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QIcon _icon;
    QIcon _selectedIcon;
    bool _hovered = false;
};

// The home shell's destinations, as a rail on the left (wide windows, with the round "Wexa"
// badge on top) or as a bar at the bottom (narrow windows).
class NavigationBar : public QWidget
{
    Q_OBJECT
public:
    enum class Placement { Rail, Bottom };

    explicit NavigationBar(QWidget *parent = nullptr);

    // key becomes the button's objectName.
    NavigationButton *addDestination(const QString &key, const QString &label, const QIcon &icon,
                                     const QIcon &selectedIcon);
    void setPlacement(Placement placement);
    Placement placement() const { return _placement; }
    void setCurrentIndex(int index);
    int currentIndex() const;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _relayout();

    Placement _placement = Placement::Bottom;
    QButtonGroup *_group;
    QList<NavigationButton *> _buttons;
    QLabel *_badge;
    QBoxLayout *_layout;
};

} // namespace wexa
