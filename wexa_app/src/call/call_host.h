#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace wexa
{

class CallPage;

// Wraps the app's screens: over them the call screen while a call exists, and the call
// service's latest message as a banner across the top for 3 seconds. The screens sit in an
// overlay layer, so their sheets, menus and modals stay below the call (and keep running);
// the window's dialogs are hidden while the call lasts and come back after it.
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onState();
    void _onError();
    void _place();
    bool _isOurDialog(const QWidget *widget) const;
    void _hideDialog(QWidget *dialog);
    void _hideDialogs();
    void _restoreDialogs();

    QWidget *_screens;
    QWidget *_child;
    CallPage *_page = nullptr;
    QLabel *_banner;
    QTimer *_errorTimer;
    QList<QPointer<QWidget>> _hiddenDialogs;
};

} // namespace wexa
