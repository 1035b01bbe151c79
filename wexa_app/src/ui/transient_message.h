#pragma once

#include <QLabel>
#include <QString>

class QTimer;

namespace wexa
{

// The one overlay of a window for short messages at its bottom: the message bar after an
// action (1 s after a success, 4 s after a failure) and the toast (2 s). A new message replaces
// the one shown at once. The overlay belongs to the top-level window, so a message outlives the
// screen that showed it (a sign-in screen replaced by the home shell).
class TransientMessage : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kSuccessMs = 1000;
    static constexpr int kFailureMs = 4000;
    static constexpr int kToastMs = 2000;

    // Shows text over context's window for durationMs.
    static void post(QWidget *context, const QString &text, int durationMs);
    // The overlay of context's window, or nullptr when none was ever shown.
    static TransientMessage *of(const QWidget *context);
    // How long the current message stays, as started (0 when none is shown).
    int durationMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TransientMessage(QWidget *window);
    void _place();

    QTimer *_timer;
};

// The message bar after a success (1 s) and after a failure (4 s).
void showSuccess(QWidget *context, const QString &text);
void showFailure(QWidget *context, const QString &text);
// Hides the current message and shows text for 2 s.
void toast(QWidget *context, const QString &text);

} // namespace wexa
