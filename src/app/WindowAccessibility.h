#pragma once

#include <QAccessible>

class QWidget;

// What assistive technology is told about the window's controls where the designed widgets
// would tell it something else: a plain widget that is the window, a framed panel that is the
// progress bar (its picture and percentage are its look, not controls of their own), a status
// line that announces its changes, and children hidden from sight hidden from hearing too.
namespace accessibility {

// Installs the window's accessibility factory: before the first control is made, since what
// assistive technology is told about a control is kept once asked.
void install();
// Makes `widget` report `role`.
void setRole(QWidget *widget, QAccessible::Role role);
// The progress shown by a widget made a progress bar, for its value.
void setProgress(QWidget *widget, int percent);
// Makes the label `line` the window's status line, read and announced as a live region: its
// text is its name, and each change is told as text replaced.
void makeStatusLine(QWidget *line);
void announceStatusChange(QWidget *line, const QString &before, const QString &after);
// Makes `alert` (a widget that is not seen) an alert; announceAlert tells assistive technology
// `text` as one that has just appeared.
void makeAlert(QWidget *alert);
void announceAlert(QWidget *alert, const QString &text);

} // namespace accessibility
