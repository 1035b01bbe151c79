/*
 * Gives the navigation bar and its buttons the accessibility roles of a tab list and tabs.
 * installKitAccessibility() registers a factory with Qt, which calls it when an object's
 * accessible interface is first needed; the tab interface then reads its name and selection live
 * from the button.
 */
#include "kit_accessibility.h"

#include "navigation_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace wexa
{

namespace
{

class NavigationTabAccessible : public QAccessibleWidget
{
public:
    explicit NavigationTabAccessible(NavigationButton *button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            // An explicit accessible name wins over the button's label.
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    NavigationButton *button() const { return static_cast<NavigationButton *>(widget()); }
};

QAccessibleInterface *kitFactory(const QString &className, QObject *object)
{
    // Qt passes the meta-object's class name, namespace included, so these strings must follow any
    // renaming of the classes.
    if (className == QLatin1String("wexa::NavigationButton"))
        return new NavigationTabAccessible(static_cast<NavigationButton *>(object));
    if (className == QLatin1String("wexa::NavigationBar"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PageTabList);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

bool gInstalled = false;

} // namespace

void installKitAccessibility()
{
    if (gInstalled)
        return;
    gInstalled = true;
    QAccessible::installFactory(kitFactory);
}

} // namespace wexa
