// What the conversation screen decides without a server, as tables: bubble values (voice
// widths, video labels, file icons, unreadable content, quotes, recalled lines), the message
// menu per kind of message, attachment limits at their boundaries, forward targets, and the
// message list applying store deliveries without a reset.
#include "conversation/attachment_rules.h"
#include "conversation/bubble_rules.h"
#include "conversation/message_list_model.h"
#include "conversation/message_menu.h"
#include "format.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wexa;
using Entry = message_menu::Entry;

// QtTest stores column values through Qt's meta-type system, which is how the FileIcon and Kind
// columns below reach QFETCH. The macro specialises a Qt template, so it has to stay at global
// scope, outside any namespace.
Q_DECLARE_METATYPE(wexa::bubble::FileIcon)
Q_DECLARE_METATYPE(wexa::attachment::Kind)

namespace
{
// Builds a message as it exists before confirmation: msgId, seq and serverTs are left untouched,
// and only the client id identifies it. Tests that need a pending or failed message start here and
// set status themselves.
db::Message message(const QString &id, const QString &sender, int type = kTextMessage,
                    const QString &content = textContent(QStringLiteral("hi")))
{
    db::Message m;
    m.clientMsgId = id;
    m.conversationId = QStringLiteral("c1");
    m.senderId = sender;
    m.type = type;
    m.content = content;
    m.createdAt = 1000;
    return m;
}

// Adds what confirmation brings to a message. The server id is derived from the client id, so "b"
// becomes "m-b" and a test can write replyTo by hand. serverTs grows with seq (seq 3 gives 1003),
// so ordering by either gives the same result.
db::Message sent(const QString &id, const QString &sender, qint64 seq)
{
    db::Message m = message(id, sender);
    m.msgId = QStringLiteral("m-") + id;
    m.seq = seq;
    m.serverTs = 1000 + seq;
    return m;
}

// Reads the client ids in row order, so one QCOMPARE checks both which rows exist and their order.
QStringList idsOf(const MessageListModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.messageAt(row).clientMsgId);
    return ids;
}
} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Renaming one of a pair without the other separates the test from its table.
class ConversationRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected widths follow 90 + 4 per second: 1 s gives 94, 2 s gives 98 and 30 s gives 210,
    // where the width stops growing. The label has its own, later ceiling of 600 seconds, so 45 s
    // and 700 s share a width but not a text.
    void voiceBubble_data()
    {
        // Column types are checked at run time and must match exactly in addColumn, the row and
        // QFETCH. That is why the durations are wrapped in qint64(): a bare 0 would be an int and
        // the row would be rejected.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("width");
        QTest::newRow("0 ms counts as one second") << qint64(0) << QStringLiteral("1''") << 94;
        QTest::newRow("1499 ms rounds down") << qint64(1499) << QStringLiteral("1''") << 94;
        QTest::newRow("1500 ms rounds up") << qint64(1500) << QStringLiteral("2''") << 98;
        QTest::newRow("30 s is the widest") << qint64(30000) << QStringLiteral("30''") << 210;
        QTest::newRow("45 s stays that wide") << qint64(45000) << QStringLiteral("45''") << 210;
        QTest::newRow("700 s shows 600") << qint64(700000) << QStringLiteral("600''") << 210;
        // A negative duration ends at the same floor as zero, one second, so neither the label nor
        // the width can go below its minimum.
        QTest::newRow("negative") << qint64(-4000) << QStringLiteral("1''") << 94;
    }

    void voiceBubble()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, label);
        QFETCH(int, width);
        QCOMPARE(bubble::voiceLabel(ms), label);
        QCOMPARE(bubble::voiceWidth(ms), width);
    }

    // Unlike a voice bubble, a video has no one-second floor: a duration that rounds to 0 seconds
    // gives an empty label. Otherwise 65400 ms rounds to 65 s and splits into 01:05.
    void videoLabel_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("label");
        QTest::newRow("65.4 s") << qint64(65400) << QStringLiteral("01:05");
        QTest::newRow("400 ms has none") << qint64(400) << QString();
        QTest::newRow("500 ms rounds to a second") << qint64(500) << QStringLiteral("00:01");
        // Minutes do not roll over into an hours field, so 3600 s reads 60:00 and not 1:00:00.
        QTest::newRow("an hour") << qint64(3600000) << QStringLiteral("60:00");
        QTest::newRow("missing") << qint64(0) << QString();
    }

    void videoLabel()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, label);
        QCOMPARE(bubble::videoLabel(ms), label);
    }

    // Only the last suffix decides, in any letter case. In "a.tar.gz" that is gz, which is not
    // among the archive suffixes, and in "a.pdf.txt" it is txt, so the pdf earlier in the name has
    // no effect.
    void fileIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bubble::FileIcon>("icon");
        QTest::newRow("pdf") << QStringLiteral("a.pdf") << bubble::FileIcon::pdf;
        QTest::newRow("upper-case xlsx")
            << QStringLiteral("REPORT.XLSX") << bubble::FileIcon::table;
        QTest::newRow("xls") << QStringLiteral("b.xls") << bubble::FileIcon::table;
        QTest::newRow("docx") << QStringLiteral("c.docx") << bubble::FileIcon::document;
        QTest::newRow("doc") << QStringLiteral("c.doc") << bubble::FileIcon::document;
        QTest::newRow("zip") << QStringLiteral("d.zip") << bubble::FileIcon::archive;
        QTest::newRow("rar") << QStringLiteral("d.RAR") << bubble::FileIcon::archive;
        QTest::newRow("7z") << QStringLiteral("d.7z") << bubble::FileIcon::archive;
        QTest::newRow("tar.gz is generic")
            << QStringLiteral("a.tar.gz") << bubble::FileIcon::generic;
        QTest::newRow("pdf inside the name")
            << QStringLiteral("a.pdf.txt") << bubble::FileIcon::generic;
        QTest::newRow("no name") << QStringLiteral("文件") << bubble::FileIcon::generic;
    }

    void fileIcons()
    {
        QFETCH(QString, name);
        QFETCH(bubble::FileIcon, icon);
        QCOMPARE(bubble::fileIconOf(name), icon);
    }

    void contentValues()
    {
        // Not JSON, or not an object: an empty object, and a text bubble shows the content.
        for (const QString &content : {QStringLiteral("plain words"), QStringLiteral("[1,2]"),
                                       QStringLiteral("\"text\""), QString()}) {
            // Each of these contents must give default values and not fail: an empty id, zero
            // duration and no name. "[1,2]" is valid JSON but not an object, so it is treated like
            // plain words, and the empty string passes through textOf unchanged.
            const bubble::ContentValues values = bubble::contentValuesOf(content);
            QCOMPARE(values.fileId, QString());
            QCOMPARE(values.durationMs, 0);
            QVERIFY(!values.name);
            QCOMPARE(textOf(content), content);
        }
        // A type without a view of its own falls back to text, so an unknown number such as 99
        // still gets a bubble.
        QCOMPARE(bubble::innerViewOf(99), bubble::InnerView::text);
        QCOMPARE(bubble::innerViewOf(kSystemMessage), bubble::InnerView::text);
        // Fractions are truncated; wrong types count as missing.
        const auto values = bubble::contentValuesOf(
            QStringLiteral(R"({"file_id":"f1","duration":1999.9,"size":"12","name":"x.pdf"})"));
        QCOMPARE(values.fileId, QStringLiteral("f1"));
        QCOMPARE(values.durationMs, 1999);
        // The size arrives as the string "12". It is not converted but read as 0, the same value
        // as a missing size.
        QCOMPARE(values.size, 0);
        QCOMPARE(bubble::fileNameText(values), QStringLiteral("x.pdf"));
        QCOMPARE(bubble::fileNameText(bubble::contentValuesOf(QStringLiteral("{}"))),
                 QStringLiteral("文件"));
        // Size 0 stands for unknown here, so the line shows a general word for an attachment. Real
        // sizes are compared with formatBytes itself, which leaves the exact number format out of
        // this test.
        QCOMPARE(bubble::fileSizeText(0), QStringLiteral("附件"));
        QCOMPARE(bubble::fileSizeText(1536), formatBytes(1536));
    }

    void linesAndQuotes()
    {
        // The first argument says whether the message is one's own. For somebody else's message
        // the name is used when there is one, and a neutral "the other side" when it is nullopt.
        QCOMPARE(bubble::recalledLine(true, std::nullopt), QStringLiteral("你撤回了一条消息"));
        QCOMPARE(bubble::recalledLine(false, QStringLiteral("陈思远")),
                 QStringLiteral("陈思远撤回了一条消息"));
        QCOMPARE(bubble::recalledLine(false, std::nullopt), QStringLiteral("对方撤回了一条消息"));
        // Stands in for the member lookup: it knows only u2 and hands back other ids unchanged.
        const auto names = [](const QString &id) {
            return id == u"u2" ? QStringLiteral("王雨桐") : id;
        };
        QCOMPARE(bubble::quoteText(std::nullopt, names), QStringLiteral("引用的消息不可见"));
        // An image is quoted by a placeholder for its type, with the sender's looked-up name in
        // front. Its content plays no part in the text, so an empty object is enough.
        QCOMPARE(bubble::quoteText(message(QStringLiteral("a"), QStringLiteral("u2"), kImageMessage,
                                           QStringLiteral("{}")),
                                   names),
                 QStringLiteral("王雨桐：[图片]"));
        db::Message pending = message(QStringLiteral("p"), QStringLiteral("me"));
        pending.status = QStringLiteral("pending");
        QCOMPARE(bubble::statusMarkOf(pending, true), bubble::StatusMark::pending);
        // The same pending message gets no mark when it is not one's own: sending state is shown
        // to the sender only.
        QCOMPARE(bubble::statusMarkOf(pending, false), bubble::StatusMark::none);
        pending.status = QStringLiteral("failed");
        QCOMPARE(bubble::statusMarkOf(pending, true), bubble::StatusMark::failed);
    }

    void menuEntries_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("confirmed");
        // State 0 is a normal message and 1 a recalled one. In the type column 1 is text, 2 an
        // image, 4 a file and 5 a system line.
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<Entry>>("entries");
        using L = QList<Entry>;
        // QCOMPARE on lists also checks order, so these rows fix the menu's sequence. Copy appears
        // for text only, recall for one's own messages, report for other people's, and remove
        // closes every menu that is not empty.
        QTest::newRow("own text") << 1 << true << true << 0
                                  << L{Entry::copy, Entry::forward, Entry::reply, Entry::recall,
                                       Entry::remove};
        QTest::newRow("other's text")
            << 1 << false << true << 0
            << L{Entry::copy, Entry::forward, Entry::reply, Entry::report, Entry::remove};
        // A reply points at its target by msgId, as the replyTo values further down show, and an
        // unconfirmed message has none yet. Recall does not depend on confirmation.
        QTest::newRow("own pending text: recall offered, no reply")
            << 1 << true << false << 0
            << L{Entry::copy, Entry::forward, Entry::recall, Entry::remove};
        QTest::newRow("other's image: no copy")
            << 2 << false << true << 0
            << L{Entry::forward, Entry::reply, Entry::report, Entry::remove};
        QTest::newRow("own file") << 4 << true << true << 0
                                  << L{Entry::forward, Entry::reply, Entry::recall, Entry::remove};
        QTest::newRow("recalled: no menu") << 1 << true << true << 1 << L{};
        QTest::newRow("system line: no menu") << 5 << false << true << 0 << L{};
    }

    void menuEntries()
    {
        QFETCH(int, type);
        QFETCH(bool, mine);
        QFETCH(bool, confirmed);
        QFETCH(int, state);
        QFETCH(QList<Entry>, entries);
        // The sender is "u" in every row, because ownership reaches entriesOf through the mine
        // argument and is not worked out from the message.
        db::Message m = confirmed ? sent(QStringLiteral("a"), QStringLiteral("u"), 3)
                                  : message(QStringLiteral("a"), QStringLiteral("u"));
        m.type = type;
        m.state = state;
        QCOMPARE(message_menu::entriesOf(m, mine), entries);
    }

    void attachmentLimits_data()
    {
        QTest::addColumn<attachment::Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal");
        using K = attachment::Kind;
        // Limits count in units of 1024 and are inclusive: 20 * 1024 * 1024 = 20971520 bytes
        // passes and one more is refused. The video and file rows test 100 and 50 of the same
        // units in the same way.
        QTest::newRow("image at 20 MB") << K::image << qint64(20971520) << QString();
        QTest::newRow("image one byte more")
            << K::image << qint64(20971521) << QStringLiteral("图片不能超过 20MB");
        QTest::newRow("empty image is sent") << K::image << qint64(0) << QString();
        QTest::newRow("video at 100 MB") << K::video << qint64(104857600) << QString();
        QTest::newRow("video one byte more")
            << K::video << qint64(104857601) << QStringLiteral("视频不能超过 100MB");
        QTest::newRow("file at 50 MB") << K::file << qint64(52428800) << QString();
        QTest::newRow("file one byte more")
            << K::file << qint64(52428801) << QStringLiteral("文件不能超过 50MB");
        // Emptiness is refused for files, while an empty image above is accepted, so the lower
        // bound belongs to the kind and is not shared.
        QTest::newRow("empty file") << K::file << qint64(0) << QStringLiteral("文件为空，无法发送");
        QTest::newRow("one-byte file") << K::file << qint64(1) << QString();
    }

    void attachmentLimits()
    {
        QFETCH(attachment::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        // No value means the attachment is accepted. It is turned into an empty string so that
        // accepted and refused rows can share one column.
        QCOMPARE(attachment::refusalOf(kind, size).value_or(QString()), refusal);
    }

    void attachmentTypes()
    {
        // The suffix is matched in any case, as a.MOV shows. A path without a suffix falls back to
        // video/mp4, the type m4v also gets.
        const QList<std::pair<QString, QString>> videos = {
            {QStringLiteral("a.MOV"), QStringLiteral("video/quicktime")},
            {QStringLiteral("a.webm"), QStringLiteral("video/webm")},
            {QStringLiteral("a.mkv"), QStringLiteral("video/x-matroska")},
            {QStringLiteral("a.avi"), QStringLiteral("video/x-msvideo")},
            {QStringLiteral("a.m4v"), QStringLiteral("video/mp4")},
            {QStringLiteral("noext"), QStringLiteral("video/mp4")},
        };
        for (const auto &[path, type] : videos)
            QCOMPARE(attachment::videoContentType(path), type);
        QCOMPARE(attachment::kindOfPath(QStringLiteral("/x/p.JPG")), attachment::Kind::image);
        QCOMPARE(attachment::kindOfPath(QStringLiteral("/x/v.webm")), attachment::Kind::video);
        QCOMPARE(attachment::kindOfPath(QStringLiteral("/x/n.pdf")), attachment::Kind::file);
    }

    void forwardTargets()
    {
        QList<db::Conversation> all;
        for (int i = 0; i < 25; ++i) {
            db::Conversation c;
            c.id = QStringLiteral("c%1").arg(i);
            // Times rise with the index, so c24 is the newest, while c3 has no time at all. If a
            // missing time sorted as newest, c3 would come first in the result and the check below
            // would fail.
            c.lastAt = i == 3 ? std::nullopt : std::optional<qint64>(1000 + i);
            all.append(c);
        }
        const QList<db::Conversation> picked =
            message_menu::forwardCandidates(all, QStringLiteral("c24"));
        // With c24 excluded as the conversation being forwarded from, the newest twenty of the
        // rest run from c23 down to c4, since 23 - 4 + 1 = 20.
        QCOMPARE(picked.size(), 20);
        QCOMPARE(picked.first().id, QStringLiteral("c23"));
        QCOMPARE(picked.last().id, QStringLiteral("c4"));
        QVERIFY(message_menu::forwardCandidates({all[0]}, QStringLiteral("c0")).isEmpty());

        // Fields are filled from the weakest label to the strongest, so each step shows the new
        // one winning over those already set: id, then number, then account, then name. Another
        // order would hide some of these steps.
        db::Conversation c;
        c.id = QStringLiteral("cid");
        QCOMPARE(message_menu::forwardLabel(c), QStringLiteral("cid"));
        c.peerWexaNo = 10086;
        QCOMPARE(message_menu::forwardLabel(c), QStringLiteral("Wexa号 10086"));
        c.peerAccount = QStringLiteral("zhangwei");
        QCOMPARE(message_menu::forwardLabel(c), QStringLiteral("zhangwei"));
        c.name = QStringLiteral("徒步群");
        QCOMPARE(message_menu::forwardLabel(c), QStringLiteral("徒步群"));
    }

    // Deliveries are applied by id: appends, prepends, removals and changes keep the other
    // rows' indexes, never reset the model, and the read mark follows the newest own message.
    void modelAppliesDeliveries()
    {
        MessageListModel model;
        MessageListModel::Context context;
        context.selfId = QStringLiteral("me");
        context.otherName = QStringLiteral("陈思远");
        context.memberName = [](const QString &id) { return id; };
        model.setContext(context);
        // The spies start after the first setContext, so they count only what the message
        // deliveries cause.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        const db::Message a = sent(QStringLiteral("a"), QStringLiteral("peer"), 1);
        const db::Message b = sent(QStringLiteral("b"), QStringLiteral("me"), 2);
        const db::Message c = sent(QStringLiteral("c"), QStringLiteral("peer"), 3);
        db::Message pending = message(QStringLiteral("p"), QStringLiteral("me"));
        pending.createdAt = 99999;
        pending.status = QStringLiteral("pending");
        model.setMessages({b, c});
        // Points at c while it is row 1. A persistent index survives only if the model announces
        // its inserts and removals properly, so its row later shows whether existing rows were
        // kept.
        const QPersistentModelIndex held = model.index(1);
        model.setMessages({a, b, c, pending});
        QCOMPARE(idsOf(model), (QStringList{"a", "b", "c", "p"}));
        QCOMPARE(held.row(), 2);
        // One insert for the first delivery of b and c together, one for a in front and one for p
        // at the end. Rows a and p are not adjacent, so they cannot share a signal.
        QCOMPARE(inserted.count(), 3);
        // The pending one has no seq: the read mark stays on the last confirmed own message.
        QCOMPARE(model.readMarkClientId(), QStringLiteral("b"));
        // The peer has read up to seq 2, which is exactly b's seq, so the boundary itself counts
        // as read.
        model.setPeerRead(2);
        QVERIFY(model.infoAt(1).readMark);
        QVERIFY(model.infoAt(1).read);

        // Confirmed, then the oldest deleted and a reply to a gone message arrives.
        db::Message confirmed = pending;
        // The client id stays "p" through confirmation, so the model can treat this as a change to
        // the existing row and not as a new message.
        confirmed.msgId = QStringLiteral("m-p");
        confirmed.seq = 4;
        confirmed.serverTs = 1004;
        confirmed.status = QStringLiteral("sent");
        db::Message reply = sent(QStringLiteral("r"), QStringLiteral("peer"), 5);
        reply.replyTo = QStringLiteral("m-a");
        db::Message replyKnown = sent(QStringLiteral("k"), QStringLiteral("peer"), 6);
        replyKnown.replyTo = QStringLiteral("m-b");
        model.setMessages({b, c, confirmed, reply, replyKnown});
        QCOMPARE(idsOf(model), (QStringList{"b", "c", "p", "r", "k"}));
        // Removing a from the front moves c back from row 2 to row 1, and the held index follows.
        QCOMPARE(held.row(), 1);
        QCOMPARE(model.readMarkClientId(), QStringLiteral("p"));
        // The mark has moved to p, whose seq 4 lies beyond the peer's read position of 2, so it
        // shows as unread.
        QVERIFY(!model.infoAt(2).read);
        // The reply names m-a, which left the list in this same delivery, so the quote becomes the
        // placeholder. The next row names m-b, which is still present, and quotes its sender and
        // text.
        QCOMPARE(model.infoAt(3).quoteText.value_or(QString()), QStringLiteral("引用的消息不可见"));
        QCOMPARE(model.infoAt(4).quoteText.value_or(QString()), QStringLiteral("me：hi"));

        // A recalled message becomes a line; the read mark moves to the previous own message.
        db::Message recalled = confirmed;
        // The recalled message keeps its msgId and seq 4, so a seq alone is not enough to hold the
        // read mark.
        recalled.state = 1;
        model.setMessages({b, c, recalled, reply, replyKnown});
        QVERIFY(model.infoAt(2).line);
        QCOMPARE(model.infoAt(2).lineText, QStringLiteral("你撤回了一条消息"));
        QCOMPARE(model.readMarkClientId(), QStringLiteral("b"));
        // Covers all four deliveries so far. It is checked before the context changes below, so
        // that change is outside the guarantee.
        QCOMPARE(resets.count(), 0);

        // Groups: sender labels on others' messages, no read marks.
        context.group = true;
        model.setContext(context);
        // Row 1 is c, from the peer. Its label comes from memberName, which echoes the id here,
        // and not from otherName, the name used in a one-to-one conversation. Row 0 is one's own
        // and has no label.
        QCOMPARE(model.infoAt(1).senderLabel.value_or(QString()), QStringLiteral("peer"));
        QVERIFY(!model.infoAt(0).senderLabel);
        model.setMessages({b, c, recalled, reply, replyKnown});
        QCOMPARE(model.readMarkClientId(), QString());
    }

    // A screen reader hears what the row shows beside the bubble: sending, failed, read marks.
    void rowAccessibleText_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<qint64>("peerRead");
        QTest::addColumn<QString>("spoken");
        // QtTest converts plain char literals to QString as UTF-8, so they fit the QString columns
        // without a wrapper. The number still needs its explicit qint64.
        QTest::newRow("own, sending") << "pending"
                                      << "me" << qint64(0) << "我：hi，发送中";
        QTest::newRow("own, failed") << "failed"
                                     << "me" << qint64(0) << "我：hi，发送失败";
        QTest::newRow("own, unread") << "sent"
                                     << "me" << qint64(0) << "我：hi，未读";
        // The message has seq 1, so a peer position of 0 leaves it unread and 1 makes it read. The
        // last row uses position 1 too, yet the peer's own message gets no read suffix.
        QTest::newRow("own, read") << "sent"
                                   << "me" << qint64(1) << "我：hi，已读";
        QTest::newRow("the peer's") << "sent"
                                    << "peer" << qint64(1) << "陈思远：hi";
    }

    void rowAccessibleText()
    {
        QFETCH(QString, status);
        QFETCH(QString, sender);
        QFETCH(qint64, peerRead);
        QFETCH(QString, spoken);
        MessageListModel model;
        MessageListModel::Context context;
        context.selfId = QStringLiteral("me");
        context.selfName = QStringLiteral("我");
        context.otherName = QStringLiteral("陈思远");
        context.memberName = [](const QString &id) { return id; };
        model.setContext(context);
        // Only the sent rows receive a msgId and seq. Pending and failed ones stay unconfirmed, so
        // their spoken text ends with the sending state and not with a read mark.
        db::Message m = status == u"sent" ? sent(QStringLiteral("a"), sender, 1)
                                          : message(QStringLiteral("a"), sender);
        m.status = status;
        model.setMessages({m});
        model.setPeerRead(peerRead);
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), spoken);
        // What is painted stays the plain line.
        QVERIFY(!row.data(Qt::DisplayRole).toString().contains(QStringLiteral("，")));
    }
};

// Generates main() with the Qt application object and runs the class. The moc include after it is
// needed because a Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(ConversationRulesTest)
#include "test_conversation_rules.moc"
