#pragma once

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QWidget>

namespace wexa
{

class ChatService;

// The signed-in user's own avatar: the stored picture from the media cache, cropped to fill a
// rounded square; while it is not there (no picture, loading, failed) a green square with the
// first letter of the display name.
class MeAvatar : public QWidget
{
    Q_OBJECT
public:
    MeAvatar(ChatService &chat, int size, QWidget *parent = nullptr);

    // Reads the session again (after a profile change).
    void reload();
    bool showsImage() const { return !_image.isNull(); }
    QString letter() const;
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> _load(QString mediaId, int generation);

    ChatService &_chat;
    int _size;
    QString _mediaId;
    QPixmap _image;
    int _generation = 0;
};

} // namespace wexa
