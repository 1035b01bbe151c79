#pragma once

#include <QFrame>

#include <functional>

namespace wexa
{

// A white rounded card that runs onClick when clicked anywhere but on its own buttons, or on
// Enter while it has the focus.
class ClickCard : public QFrame
{
public:
    ClickCard(const QString &key, std::function<void()> onClick);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> _onClick;
};

} // namespace wexa
