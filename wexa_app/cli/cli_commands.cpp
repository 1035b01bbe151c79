// The commands of wexa-cli.
#include "cli_app.h"

#include "app_config.h"
#include "format.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace wexa::cli
{

namespace
{

// How long sending and recalling wait for the connection to become ready, 15 seconds, before they
// go on regardless.
constexpr int kReadyTimeoutMs = 15000;

std::string s(const QString &text)
{
    return json::toStd(text);
}

// Content that parses as JSON is embedded as a value, so a reader of the output does not have to
// parse a string a second time. Anything else is given as a plain string.
Json contentJson(const QString &content)
{
    const auto parsed = json::parse(content.toUtf8());
    return parsed ? *parsed : Json(s(content));
}

QString timeText(qint64 ms)
{
    // The time is shown in the local time zone of the machine; the JSON output keeps the number.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 wexaNoArg(const QString &text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // "12a", "0" and "-3" are all refused. As a UsageError this ends the program with exit code 2.
    if (!ok || number <= 0)
        throw UsageError(("not a Wexa number: " + text).toStdString());
    return number;
}

Json userJson(const QString &id, qint64 wexaNo, const QString &account, const QString &nickname)
{
    Json out = Json::object();
    out["user_id"] = s(id);
    out["wexa_no"] = wexaNo;
    out["account"] = s(account);
    out["nickname"] = s(nickname);
    return out;
}

} // namespace

// Registers in one run or two. With a code the account is created at once. Without one the server
// is asked to send it, and the command can go on only if the answer itself carries the code;
// otherwise it fails with a hint to run again with the code as third argument.
QCoro::Task<void> CliApp::_register()
{
    // The phone number and the code are trimmed, but the password is taken exactly as given, since
    // spaces may belong to it.
    const QString phone = _args.args[0].trimmed();
    const QString password = _args.args[1];
    QString code = _args.args.size() > 2 ? _args.args[2].trimmed() : QString();
    RestClient rest(baseUrl());
    if (code.isEmpty()) {
        const Json answer = co_await rest.sendRegisterCode(phone);
        // dev_code is accepted as a string or as an integer. If it is absent or of another type,
        // code stays empty and the check below ends the command.
        const auto dev = answer.find("dev_code");
        if (dev != answer.end() && dev->is_string())
            code = json::toQString(dev->get<std::string>());
        else if (dev != answer.end() && dev->is_number_integer())
            code = QString::number(dev->get<qint64>());
        if (code.isEmpty())
            throw CliFailure("an SMS code was sent; run again with it: wexa-cli register PHONE "
                             "PASSWORD CODE");
    }
    // The id is fetched once and used both for the registration and for the session, so that the
    // server and the local session name the same device.
    const QString deviceId = co_await _deviceId();
    AuthData data = co_await rest.registerAccount(phone, password, code, _device(deviceId));
    co_await _database->chatDao().setMetaValue(QStringLiteral("account"), phone);
    // Copied first, because data is moved into _openWith() and must not be read after that.
    const UserInfo user = data.user;
    co_await _openWith(std::move(data), deviceId);
    _out.result(userJson(user.id, user.wexaNo, user.account, user.nickname),
                QStringLiteral("registered; your Wexa number is ") + QString::number(user.wexaNo));
}

// Signs in with a password and opens the service on the answer, unlike the commands that use the
// stored token through _signIn(). The result is printed only after _openWith() has finished, so a
// session that fails to open is not reported as signed in.
QCoro::Task<void> CliApp::_login()
{
    const QString account = _args.args[0].trimmed();
    QString password;
    if (_args.args.size() > 1) {
        password = _args.args[1];
    } else {
        QTextStream in(stdin);
        // Reads a single line without its line ending. At the end of input the password is empty
        // and is sent like that, leaving the refusal to the server.
        password = in.readLine();
    }
    const QString deviceId = co_await _deviceId();
    RestClient rest(baseUrl());
    AuthData data = co_await rest.login(account, password, _device(deviceId));
    co_await _database->chatDao().setMetaValue(QStringLiteral("account"), account);
    const UserInfo user = data.user;
    co_await _openWith(std::move(data), deviceId);
    // A user without a nickname is shown by account.
    const QString name = user.nickname.isEmpty() ? user.account : user.nickname;
    _out.result(userJson(user.id, user.wexaNo, user.account, user.nickname),
                QStringLiteral("signed in as ") + name + QStringLiteral(" (Wexa号 ") +
                    QString::number(user.wexaNo) + QStringLiteral(")"));
}

// Works without signing in, so it succeeds even when the stored token has expired or no session
// exists. No service is opened, and run() has nothing to dispose of.
QCoro::Task<void> CliApp::_logout()
{
    auto &dao = _database->chatDao();
    // The token has to be read before it is cleared, because the server call below still needs it.
    const QString refresh =
        (co_await dao.metaValue(QStringLiteral("auth.refresh"))).value_or(QString());
    // Cleared before the server is contacted: if the network fails, this machine is signed out all
    // the same.
    co_await dao.setMetaValue(QStringLiteral("auth.refresh"), QString());
    if (!refresh.isEmpty()) {
        RestClient rest(baseUrl());
        try {
            co_await rest.logout(refresh);
        } catch (const std::exception &) {
            // The local session is gone either way; the server forgets the token in time.
        }
    }
    Json out = Json::object();
    out["signed_out"] = true;
    _out.result(out, QStringLiteral("signed out"));
}

QCoro::Task<void> CliApp::_whoami()
{
    co_await _signIn();
    // Asks the server for the current profile; the session itself holds only the details that
    // _signIn() took from the local store.
    const UserInfo user = co_await _service->rest().me(_service->session().accessToken);
    Json out = userJson(user.id, user.wexaNo, user.account, user.nickname);
    out["role"] = s(user.role);
    _out.result(out, QStringLiteral("%1 (Wexa号 %2, account %3, id %4)")
                         .arg(user.nickname.isEmpty() ? user.account : user.nickname)
                         .arg(user.wexaNo)
                         .arg(user.account, user.id));
}

QCoro::Task<void> CliApp::_chats()
{
    co_await _signIn();
    QList<db::Conversation> rows = co_await _service->dao().allConversations();
    // Newest first by lastAt, with lastSeq standing in where there is no time. Of two rows with
    // the same key 1000, the one with lastSeq 7 comes before the one with 5. Rows equal in both
    // compare false either way, as std::sort requires.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        const qint64 ka = a.lastAt.value_or(a.lastSeq);
        const qint64 kb = b.lastAt.value_or(b.lastSeq);
        return ka != kb ? ka > kb : a.lastSeq > b.lastSeq;
    });
    Json list = Json::array();
    QStringList lines;
    for (const db::Conversation &row : rows) {
        const int unread = _service->unreadOf(row);
        const QString title = _title(row.id);
        Json item = Json::object();
        item["id"] = s(row.id);
        item["type"] = s(row.type);
        item["title"] = s(title);
        item["unread"] = unread;
        item["last_seq"] = row.lastSeq;
        // A conversation without a time gives null, which readers can tell from a real 0.
        item["last_at"] = row.lastAt ? Json(*row.lastAt) : Json(nullptr);
        item["last_text"] = s(row.lastText);
        list.push_back(item);
        // The texts go into a single arg() call, which fills the places in one pass. A title that
        // contains "%5" is therefore printed as it is and not replaced by the last message.
        lines.append(QStringLiteral("%1  %2 %3%4  %5")
                         .arg(row.id, row.type == u"group" ? QStringLiteral("[群]") : QString(),
                              title, unread > 0 ? QStringLiteral(" (%1)").arg(unread) : QString(),
                              row.lastText));
    }
    _out.result(list, lines, QStringLiteral("no conversations"));
}

// One stored message as JSON, shared by _history() and _send(). The content is given in full and
// the preview as the short text that people see.
Json CliApp::_messageJson(const db::Message &m) const
{
    Json item = Json::object();
    item["conversation_id"] = s(m.conversationId);
    item["client_msg_id"] = s(m.clientMsgId);
    // A message may have no server id or sequence number, for instance while it is unsent. Both
    // are then null instead of an empty string or 0.
    item["msg_id"] = m.msgId ? Json(s(*m.msgId)) : Json(nullptr);
    item["seq"] = m.seq ? Json(*m.seq) : Json(nullptr);
    item["sender_id"] = s(m.senderId);
    item["type"] = m.type;
    item["content"] = contentJson(m.content);
    item["preview"] = s(previewOf(m.type, m.content, m.state));
    item["state"] = m.state;
    item["status"] = s(m.status);
    // The server's time is preferred; the local creation time stands in until there is one.
    item["time"] = m.serverTs.value_or(m.createdAt);
    return item;
}

QString CliApp::_messageLine(const QString &conversationId, const QString &senderId, int type,
                             const QString &content, int state, qint64 seq) const
{
    // Needs an open service, both for the own user id and for the names of other senders.
    const bool own = senderId == _service->session().userId;
    const QString sender = own ? QStringLiteral("我") : _service->memberName(senderId);
    Q_UNUSED(conversationId);
    // Gives "NAME: TEXT  #12", or no number at all when seq is 0, which is what _history() passes
    // for a message without one.
    return QStringLiteral("%1: %2%3")
        .arg(sender, previewOf(type, content, state),
             seq > 0 ? QStringLiteral("  #%1").arg(seq) : QString());
}

QCoro::Task<void> CliApp::_history()
{
    co_await _signIn();
    const QString id = co_await _resolveConversation(_args.args[0]);
    int count = 20;
    if (_args.args.size() > 1) {
        bool ok = false;
        count = _args.args[1].toInt(&ok);
        // Zero, negative and non-numeric counts are usage errors. This is checked only after the
        // sign-in, so such a call still contacts the server first.
        if (!ok || count <= 0)
            throw UsageError("COUNT must be a positive number");
    }
    // The rows below come from the local store, so it has to be brought up to date first.
    co_await _service->syncConversation(id);
    const QList<db::Message> rows = co_await _newestMessages(id);
    Json list = Json::array();
    QStringList lines;
    // The rows run from oldest to newest, so the last count of them are wanted. With 50 rows and a
    // count of 20 the loop starts at 30; with 5 rows the difference is -15 and is raised to 0.
    // qsizetype is signed, so the subtraction cannot wrap around.
    for (qsizetype i = std::max<qsizetype>(0, rows.size() - count); i < rows.size(); ++i) {
        const db::Message &m = rows[i];
        list.push_back(_messageJson(m));
        QString line = QStringLiteral("[%1] ").arg(timeText(m.serverTs.value_or(m.createdAt))) +
                       _messageLine(id, m.senderId, m.type, m.content, m.state, m.seq.value_or(0));
        // The status is added only when it is something other than "sent", so that failed and
        // pending messages stand out.
        if (m.status != u"sent")
            line += QStringLiteral("  (") + m.status + QStringLiteral(")");
        // This id is what the recall command takes as MSGID.
        if (m.msgId)
            line += QStringLiteral("  id ") + *m.msgId;
        lines.append(line);
    }
    _out.result(list, lines, QStringLiteral("no messages"));
}

// Sends a text, or a file when file is true, and then judges the outcome by the stored message.
// Returning from sendMessageContent() is not taken as delivery: only a row that is neither failed
// nor pending counts as success.
QCoro::Task<void> CliApp::_send(bool file)
{
    co_await _signIn();
    const QString id = co_await _resolveConversation(_args.args[0]);
    // If the connection is not ready in time the message is still handed over, and the pending
    // check below reports it.
    co_await _waitReady(kReadyTimeoutMs);
    QString clientMsgId;
    if (file) {
        const QString path = _args.args[1];
        // False for a folder as well as for a missing path, so neither gets as far as the upload.
        if (!QFileInfo(path).isFile())
            throw CliFailure(("no such file: " + path).toStdString());
        const QString name = QFileInfo(path).fileName();
        const QString mime = mimeForPath(path);
        // The upload has to come first, because the message content is built from the server's
        // answer to it.
        const Json answer = co_await _service->rest().uploadMediaFile(
            _service->session().accessToken, path, QStringLiteral("file"), mime);
        clientMsgId = co_await _service->sendMessageContent(
            id, kFileMessage, fileContent(answer, QFileInfo(path).size(), mime, name),
            QStringLiteral("[文件] ") + name);
    } else {
        // Spaces around the text are removed before the check, so a message made only of spaces is
        // refused as empty.
        const QString text = _args.args[1].trimmed();
        if (text.isEmpty())
            throw UsageError("the message is empty");
        clientMsgId =
            co_await _service->sendMessageContent(id, kTextMessage, textContent(text), text);
    }
    const QList<db::Message> rows = co_await _newestMessages(id);
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const db::Message &m) {
        // The client id is compared because it is known from the moment of sending, whereas msgId
        // may still be missing.
        return m.clientMsgId == clientMsgId;
    });
    if (it == rows.end())
        throw CliFailure("the message was not stored");
    // The service's own error text is used if it has one, else a general sentence.
    if (it->status == u"failed")
        throw CliFailure(_service->sendError()
                             .value()
                             .value_or(QStringLiteral("the message was refused"))
                             .toStdString());
    // Exit code 1 here does not mean the message is lost. It stays in the store, so a script that
    // simply runs the command again would send it twice.
    if (it->status == u"pending")
        throw CliFailure("not delivered yet; the message is kept and sent at the next connection");
    _out.result(_messageJson(*it), QStringLiteral("sent #%1  id %2")
                                       .arg(it->seq.value_or(0))
                                       .arg(it->msgId.value_or(QString())));
}

QCoro::Task<void> CliApp::_recall()
{
    co_await _signIn();
    const QString id = co_await _resolveConversation(_args.args[0]);
    // As in _send(), the wait may end without a ready connection; the recall is attempted even
    // then.
    co_await _waitReady(kReadyTimeoutMs);
    co_await _service->recallMessage(id, _args.args[1]);
    Json out = Json::object();
    // Reached only if recallMessage() did not throw; otherwise run() prints the error instead.
    out["recalled"] = s(_args.args[1]);
    _out.result(out, QStringLiteral("recalled ") + _args.args[1]);
}

QCoro::Task<void> CliApp::_friends()
{
    co_await _signIn();
    const QList<FriendDto> friends = co_await _service->loadFriends();
    Json list = Json::array();
    QStringList lines;
    for (const FriendDto &f : friends) {
        // A friend has the same fields as any user, with the remark added to them.
        Json item = userJson(f.userId, f.wexaNo, f.account, f.nickname);
        item["remark"] = s(f.remark);
        list.push_back(item);
        lines.append(QStringLiteral("%1  Wexa号 %2  id %3")
                         .arg(f.displayName())
                         .arg(f.wexaNo)
                         .arg(f.userId));
    }
    _out.result(list, lines, QStringLiteral("no friends yet"));
}

QCoro::Task<void> CliApp::_addFriend()
{
    // Checked before the sign-in, so a mistyped number ends as a usage error without any network
    // traffic.
    const qint64 wexaNo = wexaNoArg(_args.args[0]);
    co_await _signIn();
    // The message is optional; without it an empty greeting is sent.
    const QString greeting = _args.args.size() > 1 ? _args.args[1] : QString();
    co_await _service->sendFriendRequest(wexaNo, greeting);
    Json out = Json::object();
    out["requested"] = wexaNo;
    _out.result(out, QStringLiteral("friend request sent to Wexa号 ") + QString::number(wexaNo));
}

QCoro::Task<void> CliApp::_requests()
{
    co_await _signIn();
    const QList<FriendRequestDto> requests = co_await _service->loadFriendRequests();
    Json list = Json::array();
    QStringList lines;
    for (const FriendRequestDto &r : requests) {
        Json item = Json::object();
        // This is the id that the accept command expects, not the sender's user id or Wexa number.
        item["id"] = s(r.id);
        item["from_wexa_no"] = r.fromWexaNo;
        item["from_account"] = s(r.fromAccount);
        item["from_nickname"] = s(r.fromNickname);
        item["message"] = s(r.message);
        list.push_back(item);
        // The text line falls back to the account when there is no nickname; the JSON gives both
        // fields unchanged.
        const QString from = r.fromNickname.isEmpty() ? r.fromAccount : r.fromNickname;
        lines.append(QStringLiteral("%1  from %2 (Wexa号 %3): %4")
                         .arg(r.id, from)
                         .arg(r.fromWexaNo)
                         .arg(r.message));
    }
    _out.result(list, lines, QStringLiteral("no friend requests"));
}

QCoro::Task<void> CliApp::_accept()
{
    co_await _signIn();
    // The argument is the id of a request as listed by _requests(), passed on unchecked; true
    // means accept.
    co_await _service->respondFriendRequest(_args.args[0], true);
    Json out = Json::object();
    out["accepted"] = s(_args.args[0]);
    _out.result(out, QStringLiteral("accepted ") + _args.args[0]);
}

QCoro::Task<void> CliApp::_createGroup()
{
    const QString name = _args.args[0];
    // Every number is checked before the sign-in, so one bad number stops the command before
    // anything is sent. The loop starts at 1 because argument 0 is the group's name.
    QList<qint64> numbers;
    for (qsizetype i = 1; i < _args.args.size(); ++i)
        numbers.append(wexaNoArg(_args.args[i]));
    co_await _signIn();
    QStringList memberIds;
    // The group is created from user ids, so each number is looked up first. An exception from a
    // lookup leaves the loop before createGroup() is called, and no group with only some of the
    // members comes about.
    for (const qint64 number : numbers) {
        const UserInfo user =
            co_await _service->rest().lookupByWexaNo(_service->session().accessToken, number);
        memberIds.append(user.id);
    }
    const QString id = co_await _service->createGroup(name, memberIds);
    Json out = Json::object();
    out["conversation_id"] = s(id);
    out["name"] = s(name);
    _out.result(out, QStringLiteral("created group ") + name + QStringLiteral(": ") + id);
}

// Prints events until it is stopped. After the sign-in it connects a handler to each source of
// events and then only waits, while the handlers run from the event loop. The typing, presence and
// read sources deliver whole maps, so each of their handlers keeps the map it last saw and prints
// just what differs from it.
QCoro::Task<void> CliApp::_watch()
{
    co_await _signIn();
    ChatService &service = *_service;
    const QString me = service.session().userId;

    // Passing this as the context disconnects the handler when the CliApp is destroyed.
    connect(&service, &ChatService::messageArrived, this, [this, &service](const MessageDto &m) {
        Json event = Json::object();
        event["event"] = "message";
        event["conversation_id"] = s(m.conversationId);
        event["msg_id"] = s(m.msgId);
        event["client_msg_id"] = s(m.clientMsgId);
        event["seq"] = m.seq;
        event["sender_id"] = s(m.senderId);
        event["type"] = m.type;
        event["content"] = contentJson(m.content);
        event["preview"] = s(previewOf(m.type, m.content, m.state));
        event["time"] = m.serverTs;
        Q_UNUSED(service);
        _out.event(event, QStringLiteral("[%1] %2  id %3")
                              .arg(_title(m.conversationId),
                                   _messageLine(m.conversationId, m.senderId, m.type, m.content,
                                                m.state, m.seq),
                                   m.msgId));
    });
    connect(
        &service, &ChatService::messageRecalled, this,
        [this](const QString &conversationId, const QString &msgId) {
            Json event = Json::object();
            event["event"] = "recall";
            event["conversation_id"] = s(conversationId);
            event["msg_id"] = s(msgId);
            _out.event(
                event,
                QStringLiteral("[%1] message %2 was recalled").arg(_title(conversationId), msgId));
        });
    // Shared by the handler's calls, and so kept on the heap beyond this scope. An entry that
    // vanishes from typing also vanishes here when the map is replaced, so the same user is
    // announced again on typing later.
    auto shownTyping = std::make_shared<QHash<QString, TypingStatePtr>>();
    service.typing().subscribe(this, [this, shownTyping](const auto &typing) {
        for (auto it = typing.begin(); it != typing.end(); ++it) {
            if (shownTyping->value(it.key()) == it.value())
                continue;
            Json event = Json::object();
            event["event"] = "typing";
            event["conversation_id"] = s(it.key());
            event["user_id"] = s(it.value()->userId);
            _out.event(event, QStringLiteral("[%1] %2 is typing…")
                                  .arg(_title(it.key()), _service->memberName(it.value()->userId)));
        }
        *shownTyping = typing;
    });
    // contains() is needed beside value(), because value() gives false for an unknown user, and a
    // first "offline" would be taken for old news.
    auto shownPresence = std::make_shared<QHash<QString, bool>>();
    service.presence().subscribe(this, [this, shownPresence](const auto &presence) {
        for (auto it = presence.begin(); it != presence.end(); ++it) {
            if (shownPresence->contains(it.key()) && shownPresence->value(it.key()) == it.value())
                continue;
            Json event = Json::object();
            event["event"] = "presence";
            event["user_id"] = s(it.key());
            event["online"] = it.value();
            _out.event(event,
                       QStringLiteral("%1 is %2")
                           .arg(_service->memberName(it.key()),
                                it.value() ? QStringLiteral("online") : QStringLiteral("offline")));
        }
        *shownPresence = presence;
    });
    // A read position is printed only when it moves forward, and an unknown conversation counts as
    // 0. After 5 has been shown, 5 or 4 stays silent and 8 prints "read up to #8".
    auto shownReads = std::make_shared<QHash<QString, qint64>>();
    service.peerRead().subscribe(this, [this, shownReads](const auto &reads) {
        for (auto it = reads.begin(); it != reads.end(); ++it) {
            if (shownReads->value(it.key(), 0) >= it.value())
                continue;
            Json event = Json::object();
            event["event"] = "read";
            event["conversation_id"] = s(it.key());
            event["seq"] = it.value();
            _out.event(event,
                       QStringLiteral("[%1] read up to #%2").arg(_title(it.key())).arg(it.value()));
        }
        *shownReads = reads;
    });
    service.wsState().subscribe(this, [this](WsState state) {
        Json event = Json::object();
        event["event"] = "state";
        // Keeps what follows the first dot of the state's text, so a text of the form "A.ready" is
        // printed as "ready".
        event["state"] = s(toString(state).section(u'.', 1));
        _out.event(event, QStringLiteral("-- ") + toString(state).section(u'.', 1));
    });
    // Nothing is printed here: the stop ends the wait below, and run() then finds authLost still
    // set and reports the expired session.
    service.authLost().subscribe(this, [this](bool lost) {
        if (lost)
            requestStop();
    });
    Q_UNUSED(me);
    _out.note(QStringLiteral("watching as Wexa号 %1; press Ctrl+C to stop")
                  .arg(service.session().wexaNo));
    // The stop may have come during the sign-in or while the handlers were being attached. Its
    // signal is then already past, and waiting for it would never end.
    if (!_stopRequested)
        co_await qCoro(this, &CliApp::stopRequested);
}

} // namespace wexa::cli
