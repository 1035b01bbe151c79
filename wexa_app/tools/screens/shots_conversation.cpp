/*
 * Opens conversation pages on the demo service, after filling one direct chat with a message of
 * many kinds. The demo photo, sound, video and document are generated into a temporary directory
 * and sent through the service, while two unsent messages are written straight to the database.
 * This happens once per run, and richDirect remembers the conversation id. The remaining functions
 * wait for the page's messages, open a message menu, or choose a message to reply to.
 */
#include "shots_conversation.h"

#include "chat_dao.h"
#include "chat_service.h"
#include "conversation/conversation_page.h"
#include "conversation/message_list_model.h"
#include "format.h"
#include "json_read.h"
#include "ui/detached.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <optional>

namespace wexa::screens
{

namespace
{
// An existing file of that name is replaced. A failed or partial write throws, as write then
// returns -1 or a smaller count. The file is closed when the function returns, before anyone reads
// the path.
QString writeFile(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

QString writePhoto(const QDir &dir)
{
    // A small landscape: sky, sun, two hills.
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(0x7F, 0xC8, 0xF8));
    sky.setColorAt(1, QColor(0xE8, 0xF6, 0xFF));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xD1, 0x4F));
    p.drawEllipse(QPointF(480, 120), 56, 56);
    p.setBrush(QColor(0x4C, 0xA3, 0x5A));
    // The hills are large ellipses centred below the 480 pixel high picture, so only their tops
    // show: this one rises to y = 560 - 250 = 310, the next to 600 - 260 = 340 and partly covers
    // it.
    p.drawEllipse(QPointF(160, 560), 360, 250);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.drawEllipse(QPointF(560, 600), 320, 260);
    // The painter must let go of the image before it is saved.
    p.end();
    const QString path = dir.filePath(QStringLiteral("xiangshan.png"));
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write the demo photo");
    return path;
}

// Builds a silent WAV file: 8000 samples a second, one channel, 16 bits. One second gives 8000 * 2
// = 16000 data bytes, a RIFF size of 36 + 16000 = 16036, and 16044 bytes in all with the 44 byte
// header.
QByteArray wavBytes(int seconds)
{
    const quint32 rate = 8000;
    const quint32 data = rate * 2 * quint32(seconds);
    QByteArray bytes;
    // WAV numbers are little-endian whatever the machine: 8000 is 0x1F40 and is written as 40 1F
    // 00 00.
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](quint16 v) {
        bytes.append(char(v & 0xFF));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data);
    bytes.append(QByteArray(int(data), '\0'));
    return bytes;
}

QByteArray mp4Bytes()
{
    // The length is given because the data starts with a zero byte, where a plain string would
    // end. It equals the box size in the first four bytes, 0x18 = 24. The literal is split after
    // \x18, as the f of ftyp would otherwise be read as another hex digit.
    QByteArray bytes("\x00\x00\x00\x18"
                     "ftypisom\x00\x00\x02\x00isomiso2",
                     24);
    bytes.append(QByteArray(4096, '\0'));
    return bytes;
}

// Returns the first direct conversation with a member of that nickname, so with duplicates the
// order of the rows decides. Rows without a conversation record are skipped.
std::optional<QString> directWith(ChatService &service, const QList<db::Conversation> &rows,
                                  const QString &nickname)
{
    for (const db::Conversation &row : rows) {
        const auto dto = service.convDto(row.id);
        if (!dto || dto->type != QLatin1String("direct"))
            continue;
        for (const MemberDto &member : dto->members) {
            if (member.nickname == nickname)
                return row.id;
        }
    }
    return std::nullopt;
}

std::optional<QString> groupNamed(ChatService &service, const QList<db::Conversation> &rows,
                                  const QString &name)
{
    for (const db::Conversation &row : rows) {
        const auto dto = service.convDto(row.id);
        if (dto && dto->type == QLatin1String("group") && dto->name == name)
            return row.id;
    }
    return std::nullopt;
}

// Search hits are compared again with the whole text, and rows without a message id are passed
// over. An empty string means that nothing matched, which callers have to expect.
QCoro::Task<QString> msgIdOfText(ChatService &service, QString conversationId, QString text)
{
    const QList<db::Message> rows = co_await service.dao().searchMessages(conversationId, text);
    for (const db::Message &m : rows) {
        if (m.msgId && textOf(m.content) == text)
            co_return *m.msgId;
    }
    co_return QString();
}

// Adds one bubble of every kind to the conversation with 陈思远, once per run.
QCoro::Task<QString> richDirect(ScreenEnv &env)
{
    static std::optional<QString> seeded;
    ChatService *service = co_await env.demoService();
    if (seeded) {
        // A copy: co_return would move out of the stored id.
        const QString id = *seeded;
        co_return id;
    }
    const QList<db::Conversation> rows = co_await service->dao().allConversations();
    const auto id = directWith(*service, rows, QStringLiteral("陈思远"));
    if (!id)
        throw std::runtime_error("the demo conversation with 陈思远 is missing");
    // Files live as long as the run.
    static QTemporaryDir files;
    const QDir dir(files.path());

    // Comes before the lookup, which searches the stored messages: the quoted one has to be there
    // to be found.
    co_await service->syncConversation(*id);
    const QString plan =
        co_await msgIdOfText(*service, *id, QStringLiteral("早上八点，地铁站 B 口见"));
    co_await service->sendText(*id, QStringLiteral("收到，我提前十分钟到，顺便买好早餐"), {}, plan);
    co_await service->sendImage(*id, writePhoto(dir), QStringLiteral("image/png"));
    // The length passed here is separate from the file, which holds only one second of silence.
    co_await service->sendVoice(*id, writeFile(dir, QStringLiteral("note.wav"), wavBytes(1)), 7400);
    const QString video = writeFile(dir, QStringLiteral("trail.mp4"), mp4Bytes());
    // Uploaded separately instead of through a single send call, so that the duration can be put
    // into the content before the message goes out.
    const Json upload = co_await service->rest().uploadMediaFile(
        service->session().accessToken, video, QStringLiteral("video"), QStringLiteral("video/mp4"),
        65400);
    Json content = *json::parse(
        videoContent(upload, QFileInfo(video).size(), QStringLiteral("video/mp4")).toUtf8());
    content["duration"] = 65400;
    co_await service->sendMessageContent(*id, kVideoMessage, compactJson(content),
                                         QStringLiteral("[视频]"));
    // Nine header bytes and 180000 spaces make a file of 180009 bytes.
    QByteArray pdf("%PDF-1.4\n");
    pdf.append(QByteArray(180000, ' '));
    co_await service->sendFile(*id, writeFile(dir, QStringLiteral("香山路线与装备清单.pdf"), pdf));
    co_await service->sendText(*id, QStringLiteral("这条发错了"));
    // A recall needs the message id, so the text just sent is looked up again. Without an id the
    // recall is skipped and the message stays as it is.
    const QString wrong = co_await msgIdOfText(*service, *id, QStringLiteral("这条发错了"));
    if (!wrong.isEmpty())
        co_await service->recallMessage(*id, wrong);

    // Two sends that did not get through: one still waiting, one refused.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // These rows go into the database directly and are not sent from here, so they keep the status
    // given. Each gets its own client id and both share one creation time.
    for (const auto &[text, status] : {std::pair{QStringLiteral("到了给我打电话"), "pending"},
                                       std::pair{QStringLiteral("山顶见！"), "failed"}}) {
        db::MessagesCompanion row;
        row.clientMsgId = newClientMsgId();
        row.conversationId = *id;
        row.senderId = service->session().userId;
        row.type = int(kTextMessage);
        row.content = textContent(text);
        row.status = QString::fromLatin1(status);
        row.createdAt = now;
        co_await service->dao().insertPending(row);
    }
    // Set last, so that a stored id means all the messages above were added.
    seeded = *id;
    const QString copy = *id;
    co_return copy;
}
} // namespace

// The messages are added before the page is created, so it opens on the complete conversation.
QCoro::Task<QWidget *> conversationDirect(ScreenEnv &env)
{
    const QString id = co_await richDirect(env);
    ChatService *service = co_await env.demoService();
    co_return new ConversationPage(*service, id, QStringLiteral("陈思远"));
}

QCoro::Task<QWidget *> conversationGroup(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const QList<db::Conversation> rows = co_await service->dao().allConversations();
    const auto id = groupNamed(*service, rows, QStringLiteral("周末徒步小组"));
    if (!id)
        throw std::runtime_error("the demo group is missing");
    co_return new ConversationPage(*service, *id, QStringLiteral("周末徒步小组"));
}

bool conversationLoaded(QWidget *page)
{
    auto *conversation = static_cast<ConversationPage *>(page);
    return conversation->hasDelivered() && conversation->model()->rowCount() >= 4;
}

// Opens the menu of the last row: with 12 rows that is index 11. An empty model would give -1, so
// conversationLoaded should hold first. The task is detached and goes on after this returns.
void conversationOpenMenu(QWidget *page)
{
    auto *conversation = static_cast<ConversationPage *>(page);
    runDetached(conversation->openMessageMenu(conversation->model()->rowCount() - 1),
                QStringLiteral("menu failed: "));
}

// Walks from the last row up and takes the first message of another person that has an id. Own
// messages are skipped, as are rows without an id such as the two unsent ones. If none fits, the
// reply target is left unchanged.
void conversationReplying(QWidget *page)
{
    auto *conversation = static_cast<ConversationPage *>(page);
    MessageListModel *model = conversation->model();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        const db::Message &m = model->messageAt(row);
        if (m.msgId && !model->isMine(m)) {
            conversation->setReplyTarget(m);
            break;
        }
    }
}

} // namespace wexa::screens
