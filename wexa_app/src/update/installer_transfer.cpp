/*
 * Streams one HTTP body into a file, driven by the reply's signals and two timers. The head timer
 * runs until a status arrives, then the stall timer takes over and is restarted whenever data
 * comes in. Success, failure and overrun all end in _end(), which sets _done, closes the file and
 * queues done(). The handlers look at _done first, because a signal or timeout may still arrive
 * after the end. The caller calls start(), waits for done(), then asks rethrow() and received()
 * for the outcome.
 */
#include "installer_transfer.h"

#include "api_exception.h"
#include "network_error_text.h"
#include "update_manifest.h"
#include "update_network.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace wexa
{

namespace
{
constexpr qint64 kReadBuffer = 256 * 1024;
}

InstallerTransfer::InstallerTransfer(QUrl url, QString path, qint64 size,
                                     std::function<void(qint64, qint64)> onProgress,
                                     std::chrono::milliseconds headLimit,
                                     std::chrono::milliseconds stallLimit)
    : _url(std::move(url)), _path(std::move(path)), _size(size), _onProgress(std::move(onProgress)),
      _file(_path)
{
    _headTimer.setSingleShot(true);
    _headTimer.setInterval(headLimit);
    connect(&_headTimer, &QTimer::timeout, this, [this] {
        _fail(std::make_exception_ptr(NetworkException(
            QStringLiteral("下载服务器在 %1 秒内没有应答").arg(_headTimer.interval() / 1000))));
    });
    // Without it a body that stops arriving would keep the dialog waiting forever.
    _stallTimer.setSingleShot(true);
    _stallTimer.setInterval(stallLimit);
    connect(&_stallTimer, &QTimer::timeout, this, [this] {
        _fail(std::make_exception_ptr(NetworkException(
            QStringLiteral("下载中断：%1 秒内没有收到数据").arg(_stallTimer.interval() / 1000))));
    });
}

InstallerTransfer::~InstallerTransfer()
{
    if (_reply) {
        // Disconnected first, since abort() emits finished() at once and would call into an object
        // being destroyed.
        _reply->disconnect(this);
        _reply->abort();
        _reply->deleteLater();
    }
}

void InstallerTransfer::start()
{
    _reply = updateNetwork().get(QNetworkRequest(_url));
    // Bounded memory: the socket is read only as fast as the file takes the data.
    _reply->setReadBufferSize(kReadBuffer);
    connect(_reply, &QNetworkReply::metaDataChanged, this, &InstallerTransfer::_onHead);
    connect(_reply, &QNetworkReply::readyRead, this, &InstallerTransfer::_onReadyRead);
    connect(_reply, &QNetworkReply::finished, this, &InstallerTransfer::_onFinished);
    _headTimer.start();
}

void InstallerTransfer::rethrow() const
{
    if (_error)
        std::rethrow_exception(_error);
}

void InstallerTransfer::_onHead()
{
    if (_headSeen || _done)
        return;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return; // no HTTP head yet
    // Set before the status is judged, so the later calls from _onReadyRead() and _onFinished()
    // don't open and truncate the file again.
    _headSeen = true;
    _headTimer.stop();
    if (status.toInt() != 200) {
        _fail(std::make_exception_ptr(
            UpdateException(QStringLiteral("下载失败：HTTP ") + QString::number(status.toInt()))));
        return;
    }
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    // Only the progress reports use _total; the limit on accepted bytes stays _size.
    _total = length.isValid() ? length.toLongLong() : _size;
    // Truncating means each attempt starts from byte zero, whatever an earlier one left in the
    // file.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        _fail(std::make_exception_ptr(UpdateException(_file.errorString())));
        return;
    }
    _stallTimer.start();
}

void InstallerTransfer::_onReadyRead()
{
    // Data can't be written before the head has been checked and the file opened; once that is
    // done the call returns at once.
    _onHead();
    if (_done || !_file.isOpen())
        return;
    if (_reply->bytesAvailable() > 0)
        _stallTimer.start();
    while (_reply->bytesAvailable() > 0) {
        const QByteArray chunk = _reply->read(kReadBuffer);
        // With _size 1000 and 900 received, a chunk of 200 makes received() 1100 and is not
        // written, so the caller sees a size that can't match.
        if (_received + chunk.size() > _size) {
            // More than the installer can be: stop here, the size check tells the rest.
            _received += chunk.size();
            _end();
            return;
        }
        if (_file.write(chunk) != chunk.size()) {
            _fail(std::make_exception_ptr(UpdateException(_file.errorString())));
            return;
        }
        _received += chunk.size();
        if (_onProgress)
            _onProgress(_received, _total);
        // The callback is outside code and may lead to the transfer ending, which closes the file,
        // so the state is checked before the next chunk.
        if (_done)
            return;
    }
}

void InstallerTransfer::_onFinished()
{
    if (_done)
        return;
    // Bytes may still be buffered when the reply finishes; they are written before the result is
    // judged.
    _onReadyRead();
    if (_done)
        return;
    _onHead();
    if (_done)
        return;
    const auto error = _reply->error();
    if (!_headSeen || error != QNetworkReply::NoError) {
        // No answer at all, or the body broke off: the partial file stays for the next attempt.
        _fail(std::make_exception_ptr(NetworkException(networkErrorText(_reply->error()))));
        return;
    }
    _end();
}

void InstallerTransfer::_end()
{
    if (_done)
        return;
    _done = true;
    _headTimer.stop();
    _stallTimer.stop();
    _file.close();
    if (_reply && _reply->isRunning()) {
        // Without this, abort() would report finished() back into _onFinished() while the transfer
        // is closing.
        _reply->disconnect(this);
        _reply->abort();
    }
    QMetaObject::invokeMethod(this, &InstallerTransfer::done, Qt::QueuedConnection);
}

void InstallerTransfer::_fail(std::exception_ptr error)
{
    if (_done)
        return;
    // Stored before _end() sets _done, so the first failure is the one kept and later ones are
    // ignored.
    _error = std::move(error);
    _end();
}

} // namespace wexa
