#pragma once

#include <QAbstractButton>

namespace wexa
{

// An on/off switch that does not move by itself: a click only asks (clicked()), and the owner
// sets the shown value once the change has been accepted.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return _on; }
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _on = false;
};

} // namespace wexa
