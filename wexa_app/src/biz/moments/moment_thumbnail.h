#pragma once

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace wexa
{

class ChatService;

// A square picture of a post, fetched through the media cache and decoded off the GUI thread;
// a picture that cannot be loaded shows a grey box with fallback.
class MomentThumbnail : public QToolButton
{
    Q_OBJECT
public:
    MomentThumbnail(int side, QIcon fallback, QWidget *parent = nullptr);

    // From the server's media (cached on disk by the chat service).
    void loadMedia(ChatService &chat, const QString &fileId);
    // From a local file.
    void loadFile(const QString &path);
    bool isLoaded() const { return !_pixmap.isNull(); }
    bool hasFailed() const { return _failed; }

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _decode(const QString &path);

    int _side;
    QIcon _fallback;
    QPixmap _pixmap;
    bool _failed = false;
};

} // namespace wexa
