#pragma once

#include <QAccessible>

class QWidget;

// What assistive technology is told about the window's controls where the designed widgets
// would tell it something else: a plain widget that is the window, a framed panel that is the
// progress bar (its picture and percentage are its look, not controls of their own).
namespace accessibility {

// Installs the window's accessibility factory: before the first control is made, since what
// assistive technology is told about a control is kept once asked.
void install();
// Makes `widget` report `role`.
void setRole(QWidget *widget, QAccessible::Role role);
// The progress shown by a widget made a progress bar, for its value.
void setProgress(QWidget *widget, int percent);

} // namespace accessibility
