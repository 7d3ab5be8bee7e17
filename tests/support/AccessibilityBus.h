#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <memory>
#include <string>

// A D-Bus session bus of the test's own, on which a program started with environment() shows
// itself to assistive technology (AT-SPI), and tree() reads it as a screen reader does. The
// bus goes with the object.
class AccessibilityBus {
public:
    AccessibilityBus(); // throws std::runtime_error when dbus-daemon does not start
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // `base` with this bus and the toolkit's accessibility switched on.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    struct Node {
        int depth;
        QString role; // AT-SPI's role name: "push button", "progress bar", ...
        QString name;
        QString description;
        QString value;      // empty where the object has no value
        QStringList states; // AT-SPI's state names: "enabled", "focused", ...
        QRect extents;      // where it stands on the screen; empty where it tells none
    };
    // What the process with this id shows over AT-SPI, depth first; empty when it never appears.
    QList<Node> tree(qint64 pid, const QProcessEnvironment &display) const;
    // The first node of a tree with this role and name, or null.
    static const Node *find(const QList<Node> &tree, const QString &role, const QString &name);
    // A tree indented by depth, each node with its role, name, value and states, for a failure's
    // message.
    static std::string shown(const QList<Node> &tree);

    struct Event {
        QString type; // "object:text-changed:insert", "object:state-changed:showing", ...
        QString role; // of the object it came from
        QString name;
        QString text; // the text put in, for a text change
    };
    // Hears the process's events as a screen reader does, from the moment it is made (it
    // waits until it listens) for at most `seconds`.
    class Listener {
    public:
        Listener(const AccessibilityBus &bus, qint64 pid, const QProcessEnvironment &display, int seconds);
        ~Listener();
        // Everything heard until now; it stops listening.
        QList<Event> stop();

    private:
        QProcess m_process;
    };

private:
    QString m_address;
    qint64 m_daemon = 0;
};
