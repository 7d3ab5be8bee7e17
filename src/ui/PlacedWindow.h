#pragma once

class QWidget;

// Tells the toolkit where the window system really shows a top-level window. Under X11 a window
// manager that reparents a new window into its frame and places the frame afterwards may never
// say where the window went: the toolkit then goes on believing the window stands at (0, 0),
// and every box centred over it, and every position told to assistive technology, is wrong.
// This asks the X server and, where the toolkit's belief differs, corrects it (the window is
// asked to stand where it already stands). Elsewhere it does nothing.
void followPlacedGeometry(QWidget *window);
