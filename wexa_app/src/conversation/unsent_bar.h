#pragma once

#include "conversation/attachment_rules.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace wexa
{

// A picked attachment or a recorded voice note that the local store could not take (a full
// disk): nothing of it was stored or sent, so it is kept for the user to send again.
struct KeptSend {
    std::optional<attachment::Kind> kind; // none: a voice note
    QString path;
    qint64 durationMs = 0;  // voice notes
    bool temporary = false; // made by the app (a recording, a pasted picture): removed when dropped
};

// "未发送：[图片] a.png", with " 等 3 项" when more are kept.
QString keptText(const QList<KeptSend> &kept);

// The bar above the composer that holds the kept sends, oldest first, until they are sent
// again ("重新发送") or dropped (the close button, or closing the screen); dropping removes
// the files the app made. Hidden while it holds none.
// Keys: "conversation-unsent-bar", "conversation-unsent-text", "conversation-unsent-send",
// "conversation-unsent-close".
class UnsentBar : public QWidget
{
    Q_OBJECT
public:
    explicit UnsentBar(QWidget *parent = nullptr);
    ~UnsentBar() override;

    const QList<KeptSend> &kept() const { return _kept; }
    QString text() const;
    void keep(KeptSend send);
    // Hands the kept sends over (to be sent again) and empties the bar.
    QList<KeptSend> take();
    void drop();

Q_SIGNALS:
    void sendRequested();

private:
    void _refresh();

    QList<KeptSend> _kept;
    QLabel *_text;
};

// Removes the file of a send that is done with, when the app made it.
void removeIfTemporary(const KeptSend &send);

} // namespace wexa
