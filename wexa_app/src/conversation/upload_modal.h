#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace wexa
{

// A spinner and a text over the screens (below a call) while a file is sent; it cannot be dismissed
// and takes every key and click until its owner deletes it. Key: "conversation-upload-modal".
class UploadModal : public QWidget
{
    Q_OBJECT
public:
    UploadModal(QWidget *context, const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_box;
    QLabel *_label;
};

} // namespace wexa
