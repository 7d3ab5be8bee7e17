#include "WindowAccessibility.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace {

const char *const RoleProperty = "orvendalAccessibleRole";
const char *const ProgressProperty = "orvendalProgress";
const char *const StatusLineProperty = "orvendalStatusLine";

// A progress bar from 0 to 100 whose look is drawn by children of its own; they are not
// announced, since the bar speaks for them.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    // Qt looks for the value interface through this call; the cast to that base is needed because
    // the result travels as a void pointer, which cannot adjust for the second base class.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(percent()) + QLatin1Char('%');
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant &) override {} // shown, not set
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Before any progress is stored the property is invalid and converts to 0, so the bar reads
    // 0%.
    int percent() const { return widget()->property(ProgressProperty).toInt(); }
};

// The window without the children it hides: the file table's list view and the pictures the
// frame is drawn from are storage, not controls, and a screen reader would land on them.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Window) {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(shownChildren().indexOf(static_cast<QWidget *>(child->object())));
    }

private:
    QList<QWidget *> shownChildren() const {
        QList<QWidget *> shown;
        for (QObject *o : widget()->children()) {
            if (o->isWidgetType() && !static_cast<QWidget *>(o)->isWindow() &&
                !static_cast<QWidget *>(o)->isHidden())
                shown.append(static_cast<QWidget *>(o));
        }
        return shown;
    }
};

// The status line: a status (a live region by its nature) whose text is its name, with the
// text interface through which its changes are told.
class StatusLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusLineAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return line();
        return QAccessibleWidget::text(t);
    }

    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        return line().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(line().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QString line() const {
        auto *label = qobject_cast<QLabel *>(widget());
        return label ? label->text() : QString();
    }
};

QAccessibleInterface *windowFactory(const QString &, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (role.toInt() == QAccessible::ProgressBar)
        return new ProgressBarAccessible(widget);
    if (role.toInt() == QAccessible::Window)
        return new WindowAccessible(widget);
    if (role.toInt() == QAccessible::StatusBar && widget->property(StatusLineProperty).toBool())
        return new StatusLineAccessible(widget);
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

} // namespace

namespace accessibility {

void install() {
    // The static's initializer runs once, so repeated calls through setRole add no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setRole(QWidget *widget, QAccessible::Role role) {
    install();
    widget->setProperty(RoleProperty, int(role));
    // A control may have been described already as it was made (a change of its text or
    // description does that, whether or not assistive technology listens yet); that
    // description goes, and the next question gets the new one.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
        made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setProgress(QWidget *widget, int percent) {
    const QVariant before = widget->property(ProgressProperty);
    // The validity test lets a first 0 through, although an absent property also converts to 0; a
    // second 0 then returns here without an event.
    if (before.isValid() && before.toInt() == percent)
        return;
    // Stored before the event goes out, so a listener that reads the value in response gets the
    // new one.
    widget->setProperty(ProgressProperty, percent);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, percent);
        QAccessible::updateAccessibility(&event);
    }
}

void makeStatusLine(QWidget *line) {
    line->setProperty(StatusLineProperty, true);
    setRole(line, QAccessible::StatusBar);
}

void announceStatusChange(QWidget *line, const QString &before, const QString &after) {
    if (!QAccessible::isActive() || before == after)
        return;
    QAccessibleTextUpdateEvent event(line, 0, before, after);
    QAccessible::updateAccessibility(&event);
}

void makeAlert(QWidget *alert) {
    setRole(alert, QAccessible::AlertMessage);
    alert->hide();
}

void announceAlert(QWidget *alert, const QString &text) {
    // An alert is heard as it appears: it is shown anew with each text.
    alert->hide();
    alert->setAccessibleName(text);
    alert->show();
}

} // namespace accessibility
