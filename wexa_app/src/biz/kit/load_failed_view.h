#pragma once

#include <QWidget>

class QLabel;

namespace wexa
{

// What a business screen shows when its first load failed: the failure and "重试", never
// the empty or first-use state (which would invite overwriting records that exist).
// Keys: "load-failed", "load-failed-text", "load-retry".
class LoadFailedView : public QWidget
{
    Q_OBJECT
public:
    explicit LoadFailedView(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

Q_SIGNALS:
    void retry();

private:
    QLabel *_text;
};

} // namespace wexa
