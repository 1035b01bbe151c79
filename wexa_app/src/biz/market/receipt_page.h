#pragma once

#include <QWidget>

namespace wexa
{

class ChatService;

// "收付款": the user's personal code as a QR code ("wexa:" + Wexa number) with the number and
// a copy button, and a card saying that payments are not open yet.
// Keys: "receipt-page", "receipt-code", "receipt-number", "receipt-copy".
class ReceiptPage : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptPage(ChatService &chat, QWidget *parent = nullptr);

    // The text of the code for a Wexa number.
    static QString codeText(qint64 wexaNo);

    void _copy();

private:
    qint64 _wexaNo;
};

} // namespace wexa
