#pragma once

// Checks that text from outside is drawn as typed: a label holding markup characters must not
// read them as markup.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace wexa::testing
{

// What another user could type as a name, title or message.
inline const QString kMarkup = QStringLiteral("<b>x</b><img src=\"pic.png\">");

// Qt's own rule: a label draws markup when told to, or when left at AutoText and the text
// looks like markup.
inline bool drawsMarkup(const QLabel *label)
{
    switch (label->textFormat()) {
    case Qt::PlainText:
        return false;
    case Qt::AutoText:
        return Qt::mightBeRichText(label->text());
    default:
        return true;
    }
}

// The visible labels under root (root included) that hold a tag of kMarkup and draw it as
// markup, as "objectName: text".
inline QStringList markupLabels(QWidget *root)
{
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root))
        labels.prepend(self);
    QStringList found;
    for (QLabel *label : labels) {
        if (label->isVisibleTo(root->window()) && label->text().contains(QStringLiteral("<b>")) &&
            drawsMarkup(label))
            found << label->objectName() + QStringLiteral(": ") + label->text();
    }
    return found;
}

// Whether a visible label under root (root included) shows kMarkup as typed.
inline bool showsAsTyped(QWidget *root)
{
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root))
        labels.prepend(self);
    for (QLabel *label : labels) {
        if (label->isVisibleTo(root->window()) && label->text().contains(kMarkup) &&
            !drawsMarkup(label))
            return true;
    }
    return false;
}

} // namespace wexa::testing
