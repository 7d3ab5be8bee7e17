/*
 * Lets a plain widget present itself to assistive technology under a chosen role, with a
 * percentage when that role is a progress bar. Role and progress are kept as dynamic properties on
 * the widget itself: the setters write them, and the factory and the progress interface read them
 * back when Qt asks. A widget without a role property is left to Qt's other factories.
 */
#include "WindowAccessibility.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char *const RoleProperty = "orvendalAccessibleRole";
const char *const ProgressProperty = "orvendalProgress";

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

QAccessibleInterface *windowFactory(const QString &, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (role.toInt() == QAccessible::ProgressBar)
        return new ProgressBarAccessible(widget);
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
    // Where assistive technology is already listening, the control has been described as it
    // was made; that description goes, and the next question gets the new one.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
            made && made->role() != role)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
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

} // namespace accessibility
