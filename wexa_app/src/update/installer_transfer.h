#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>

class QNetworkReply;

namespace wexa
{

// One streamed GET of an installer into a file: the file is opened (truncated) once a 200
// head arrives, every chunk is appended and reported, and done() is emitted once at the end.
// A body that goes silent for stallLimit fails; one that runs past the manifest's size is cut
// off there (done, with received() above the size, for the caller's size check).
// done() is queued, so that whoever waits for it resumes outside the reply's own signals and
// may destroy the transfer at once; the reply is released with the object.
class InstallerTransfer : public QObject
{
    Q_OBJECT
public:
    // size: the manifest's, the progress total without a content length and the most taken.
    InstallerTransfer(QUrl url, QString path, qint64 size,
                      std::function<void(qint64, qint64)> onProgress,
                      std::chrono::milliseconds headLimit, std::chrono::milliseconds stallLimit);
    ~InstallerTransfer() override;

    void start();
    bool isDone() const { return _done; }
    qint64 received() const { return _received; }
    // Throws what made the transfer fail, if anything did.
    void rethrow() const;

Q_SIGNALS:
    void done();

private:
    void _onHead();
    void _onReadyRead();
    void _onFinished();
    void _fail(std::exception_ptr error);
    void _end();

    QUrl _url;
    QString _path;
    qint64 _size;
    std::function<void(qint64, qint64)> _onProgress;
    QNetworkReply *_reply = nullptr;
    QTimer _headTimer;
    QTimer _stallTimer;
    QFile _file;
    bool _headSeen = false;
    bool _done = false;
    qint64 _total = 0;
    qint64 _received = 0;
    std::exception_ptr _error;
};

} // namespace wexa
