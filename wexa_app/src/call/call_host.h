#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace wexa
{

class CallPage;

// Wraps the app's screens: over them the call screen while a call exists, and the call
// service's latest message as a banner across the top for 3 seconds.
class CallHost : public QWidget
{
    Q_OBJECT
public:
    explicit CallHost(QWidget *child, QWidget *parent = nullptr);
    ~CallHost() override;

    QWidget *child() const { return _child; }
    CallPage *callPage() const { return _page; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _onState();
    void _onError();
    void _place();

    QWidget *_child;
    CallPage *_page = nullptr;
    QLabel *_banner;
    QTimer *_errorTimer;
};

} // namespace wexa
