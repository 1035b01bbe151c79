#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace wexa
{

// A character range [start, start + length) of a row's text to draw highlighted.
struct TextRange {
    int start = 0;
    int length = 0;
    bool operator==(const TextRange &) const = default;
};

// One row of a people-and-groups list: a section header, a person or group with an avatar
// and up to two lines, a grey hint, a red error line or a blank.
struct RowItem {
    enum class Kind { Header, Entry, Hint, Error, Blank };
    enum class Avatar { Circle, Square, Group, None };

    Kind kind = Kind::Entry;
    // What the row stands for (a user or conversation id); used when it is activated.
    QString key;
    QString title;
    QString subtitle;
    int subtitleLines = 1;
    QString trailing;
    QColor trailingColor;
    Avatar avatar = Avatar::Circle;
    QString avatarText;
    QColor avatarColor;
    // A presence dot at the avatar's lower right.
    std::optional<bool> online;
    // A small light-yellow badge after the title.
    QString badge;
    QList<TextRange> titleMarks;
    QList<TextRange> subtitleMarks;
    // Room kept free at the right for a widget placed over the row.
    int reserveRight = 0;
    int height = 0;

    bool operator==(const RowItem &) const = default;
    static RowItem header(const QString &text);
    static RowItem hint(const QString &text);
    static RowItem error(const QString &text);
    static RowItem blank(int height);
};

class RowListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, KeyRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows; rows whose kind and key stay in place are updated without a reset,
    // so that scroll position and selection survive.
    void setRows(QList<RowItem> rows);
    const QList<RowItem> &rows() const { return _rows; }
    const RowItem &at(int row) const { return _rows.at(row); }
    // The first row of an entry with that key, or -1.
    int rowOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<RowItem> _rows;
};

class RowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kEntryHeight = 64;
    static constexpr int kHeaderHeight = 30;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A list view of RowItems: activation (click, Enter) and context requests (right click, a long
// press, the menu key) of entry rows come out as signals with the row.
class RowListView : public QListView
{
    Q_OBJECT
public:
    explicit RowListView(QWidget *parent = nullptr);

    RowListModel *rowModel() const { return _model; }
    // Places a widget over the right end of an entry row (taken over); it follows the row.
    void setRowWidget(int row, QWidget *widget);

Q_SIGNALS:
    void rowActivated(int row);
    void rowContextRequested(int row, const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    RowListModel *_model;
};

} // namespace wexa
