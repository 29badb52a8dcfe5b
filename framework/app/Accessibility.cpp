#include "Accessibility.h"

#include "Form.h"
#include "controls/Splitter.h"
#include "controls/StatusBar.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

namespace vcl {
namespace {

// Qt names an editable combo box on Linux by its text and leaves its label to a relation, so a
// reader that asks for the name hears the database path; here the name is the label's (or the
// explicit accessible name) and the text is the value.
class LabelledComboBox : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}

    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(t); // the accessible name, else the label's text
    }

    // The drop-down list, then the edit field when there is one.
    int childCount() const override { return Combo()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Combo()->view());
        if (index == 1 && Combo()->isEditable())
            return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (child->object() == Combo()->view())
            return 0;
        if (Combo()->isEditable() && child->object() == Combo()->lineEdit())
            return 1;
        return -1;
    }
    // The edit field takes the typing although the combo box holds the focus.
    QAccessibleInterface* focusChild() const override {
        return Combo()->isEditable() ? child(1) : nullptr;
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            Combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

// A status bar panel: its name says what it shows, then shows it ("Start time: 12.12.2026 ...");
// a reader's status-bar command reads the names of the bar's labels.
class StatusPanel : public QAccessibleWidget {
public:
    explicit StatusPanel(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const QString shown = static_cast<QLabel*>(widget())->text();
        if (t == QAccessible::Value)
            return shown;
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QString what = widget()->accessibleName();
        if (what.isEmpty() || shown.isEmpty())
            return what.isEmpty() ? shown : what;
        return what + QStringLiteral(": ") + shown;
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    // Qt asks for every class from the most derived up and stops at the first answer.
    if (className == QLatin1String("vcl::TForm"))
        return w->isWindow() ? new QAccessibleWidget(w, QAccessible::Window) : nullptr;
    if (className == QLatin1String("QFrame") && object->metaObject() == &QFrame::staticMetaObject)
        return new QAccessibleWidget(w, QAccessible::Grouping);
    if (className == QLatin1String("QComboBox"))
        return new LabelledComboBox(w);
    if (className == QLatin1String("vcl::TcxSplitter"))
        return new QAccessibleWidget(w, QAccessible::Separator);
    if (className == QLatin1String("QLabel") && qobject_cast<TStatusBar*>(w->parentWidget()))
        return new StatusPanel(w);
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

} // namespace vcl
