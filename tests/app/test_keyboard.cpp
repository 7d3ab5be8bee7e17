// The window by keyboard: the keyboard starts on Start; Tab reaches it, which then shows a focus
// mark (and only then); Enter presses a focused button.
#include "support/FormState.h"
#include "support/TempInstall.h"
#include "ui/FocusToolButton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(Keyboard, TabReachesStartWhichShowsAFocusMarkOnlyWhileFocused) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Memo1->setFocus(Qt::TabFocusReason);
    const QImage unfocused = form.Panel1->grab().toImage();

    for (int i = 0; i < 5 && !form.SpeedButton2->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Tab);
    ASSERT_TRUE(form.SpeedButton2->hasFocus()) << "Tab does not reach Start";
    // A dotted line in the text's colour along the button's top, inside its edge.
    const QImage focused = form.SpeedButton2->grab().toImage();
    const QRgb ink = form.SpeedButton2->palette().color(QPalette::WindowText).rgb();
    int dots = 0;
    for (int x = 3; x < focused.width() - 3; ++x)
        dots += focused.pixel(x, 3) == ink;
    EXPECT_GT(dots, focused.width() / 4) << "Start shows no mark of the focus";

    form.Memo1->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(form.Panel1->grab().toImage(), unfocused) << "without the focus Start looks as designed";
}

TEST(Keyboard, TheKeyboardStartsOnStart) {
    TempInstall install;
    TForm1 form(install.dir(), {});
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.SpeedButton2);
}

TEST(Keyboard, EnterPressesTheFocusedButtonOnceAndADisabledOneNot) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        int clicks;
    };
    for (const Case c :
         {Case{Qt::Key_Return, Qt::NoModifier, true, 1}, Case{Qt::Key_Enter, Qt::KeypadModifier, true, 1},
          Case{Qt::Key_Return, Qt::NoModifier, false, 0},
          Case{Qt::Key_Return, Qt::ControlModifier, true, 0}}) {
        QWidget window;
        auto *button = new FocusToolButton(&window);
        button->setEnabled(c.enabled);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, c.key, c.modifiers);
        EXPECT_EQ(clicked.size(), c.clicks) << "key " << c.key << ", enabled " << c.enabled;
    }
}

} // namespace
