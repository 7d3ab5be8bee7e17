// The skinned frame: the pictures, the painted bands and rounded double frame, the
// caption-button strip under the pointer, the close button and dragging by the title band; the
// tray icon that brings the window back.
#include "support/FormState.h"
#include "support/TempInstall.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr int W = 485;
constexpr int H = 403;

const QColor Body(239, 235, 222);
const QColor OuterLine(66, 97, 148);
const QColor InnerLine(148, 186, 247);
const QColor Black(0, 0, 0);

std::string hex(const QColor &c) {
    return c.name().toStdString();
}

// Every pixel of `area` has colour `c`; on failure names the first pixel that has not.
::testing::AssertionResult allPixels(const QImage &img, const QRect &area, const QColor &c) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (img.pixelColor(x, y) != c)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << hex(img.pixelColor(x, y)) << ", not " << hex(c);
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult samePixels(const QImage &actual, const QImage &expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixelColor(x, y) != expected.pixelColor(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << hex(actual.pixelColor(x, y))
                       << ", expected " << hex(expected.pixelColor(x, y));
        }
    }
    return ::testing::AssertionSuccess();
}

QImage sprite(const TForm1 &form) {
    return form.CloseImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage bandColumn(const TForm1 &form) {
    return form.FormBKTop->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// The window's own painting, without its child controls.
QImage paintedBackground(TForm1 &form) {
    QImage img(form.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    form.render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return img;
}

// A visible window at its start-up size, with the pointer resting outside it.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        QCursor::setPos(1, 1);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_EQ(form.size(), QSize(W, H));
        ASSERT_FALSE(form.geometry().contains(QCursor::pos()));
    }

    TempInstall install;
    TForm1 form{install.dir(), {}};
};

// ---- the pictures -------------------------------------------------------------------------

TEST(Pictures, BandColumnHasTheDesignedRows) {
    QImage column(":/pictures/FormBKTop.bmp");
    ASSERT_EQ(column.size(), QSize(1, 28));
    EXPECT_EQ(hex(column.pixelColor(0, 0)), hex(QColor(66, 97, 148)));
    EXPECT_EQ(hex(column.pixelColor(0, 1)), hex(QColor(148, 186, 247)));
    for (int y = 2; y <= 21; ++y)
        EXPECT_EQ(hex(column.pixelColor(0, y)), hex(QColor(107, 158, 239))) << "row " << y;
    // Rows 22 to 25 are two near-identical blues, both used.
    QSet<QRgb> nearBlues;
    for (int y = 22; y <= 25; ++y) {
        const QColor c = column.pixelColor(0, y);
        EXPECT_TRUE(c == QColor(115, 158, 239) || c == QColor(115, 162, 239))
            << "row " << y << ": " << hex(c);
        nearBlues.insert(c.rgb());
    }
    EXPECT_EQ(nearBlues.size(), 2);
    EXPECT_EQ(hex(column.pixelColor(0, 26)), hex(QColor(239, 247, 255)));
    EXPECT_EQ(hex(column.pixelColor(0, 27)), hex(QColor(165, 186, 222)));
}

TEST(Pictures, BitmapsAreTwentyFourBitAndTheBarIsAProgressiveJpeg) {
    for (const char *name : {":/pictures/CloseImage.bmp", ":/pictures/FormBKTop.bmp"}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray header = f.read(30);
        ASSERT_EQ(header.left(2), QByteArray("BM")) << name;
        EXPECT_EQ(quint8(header[28]) | quint8(header[29]) << 8, 24) << name << ": bits per pixel";
    }
    EXPECT_EQ(QImage(":/pictures/CloseImage.bmp").size(), QSize(158, 18));

    QFile bar(":/pictures/NowProgressBar.jpg");
    ASSERT_TRUE(bar.open(QIODevice::ReadOnly));
    const QByteArray jpeg = bar.readAll();
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8")) << "a JPEG file";
    EXPECT_TRUE(jpeg.contains("\xFF\xC2")) << "a progressive frame";
    EXPECT_FALSE(jpeg.contains("\xFF\xC0")) << "no baseline frame";
    EXPECT_EQ(QImageReader(":/pictures/NowProgressBar.jpg").size(), QSize(500, 20));
}

TEST(Pictures, ProgressBarIsGreenBlocksWithLightGapsBrighterAtTheEdges) {
    const QImage bar = QImage(":/pictures/NowProgressBar.jpg").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bar.size(), QSize(500, 20));
    // Along the middle row, runs of green blocks and of light gaps take turns across the whole
    // width.
    int greenRuns = 0, lightRuns = 0;
    enum { Other, Green, Light } last = Other;
    for (int x = 0; x < 500; ++x) {
        const QColor c = bar.pixelColor(x, 8);
        const auto kind = c.green() > c.red() + 60 && c.green() > c.blue() + 60 ? Green
                          : c.lightness() > 200                                 ? Light
                                                                                : Other;
        if (kind != Other && kind != last) {
            (kind == Green ? greenRuns : lightRuns) += 1;
            last = kind;
        }
    }
    EXPECT_GE(greenRuns, 40);
    EXPECT_GE(lightRuns, 40);
    // Inside a block the green is deepest in the middle and brighter towards both edges.
    const int x = 3;
    EXPECT_GT(bar.pixelColor(x, 2).lightness(), bar.pixelColor(x, 8).lightness() + 20);
    EXPECT_GT(bar.pixelColor(x, 15).lightness(), bar.pixelColor(x, 8).lightness() + 20);
}

TEST(Pictures, SpriteRegionsShowUnlitAndLitButtons) {
    const QImage all = QImage(":/pictures/CloseImage.bmp").convertToFormat(QImage::Format_RGB32);
    const QImage unlitWindow = all.copy(0, 0, 35, 18), unlitClose = all.copy(35, 0, 44, 18);
    const QImage litWindow = all.copy(79, 0, 35, 18), litClose = all.copy(114, 0, 44, 18);
    // Share of a region's pixels that pass a test.
    auto share = [](const QImage &img, auto test) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += test(img.pixelColor(x, y)) ? 1 : 0;
        return double(n) / (img.width() * img.height());
    };
    auto blue = [](const QColor &c) { return c.blue() > c.red() + 80; };
    auto red = [](const QColor &c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 80; };
    auto light = [](const QColor &c) { return c.lightness() > 190; };
    // Unlit: both glyphs on the band's blue. Lit window: a lighter plate. Lit close: red.
    EXPECT_GT(share(unlitWindow, blue), 0.7);
    EXPECT_GT(share(unlitClose, blue), 0.7);
    EXPECT_GT(share(litWindow, light), share(unlitWindow, light) + 0.4);
    EXPECT_GT(share(litClose, red), 0.5);
    EXPECT_EQ(share(unlitClose, red), 0);
}

// ---- painting -----------------------------------------------------------------------------

TEST_F(Frame, TitleAndBottomBandsTakeTheColumnsRows) {
    const QImage band = bandColumn(form);
    const QImage img = paintedBackground(form);
    // Away from the frame lines every column of the bands shows the column's rows.
    for (int y = 0; y < 28; ++y)
        EXPECT_TRUE(allPixels(img, QRect(3, y, 478, 1), band.pixelColor(0, y))) << "title row " << y;
    for (int y = 381; y <= 399; ++y)
        EXPECT_TRUE(allPixels(img, QRect(3, y, 478, 1), band.pixelColor(0, y - 381))) << "bottom row " << y;
    EXPECT_TRUE(allPixels(img, QRect(2, 402, 481, 1), band.pixelColor(0, 21))) << "bottom row 402";
    // Column 482 lies under the inner frame line; the bands show there only beside its arcs.
    for (int y : {2, 399, 401, 402})
        EXPECT_EQ(hex(img.pixelColor(482, y)), hex(band.pixelColor(0, y < 28 ? y : y - 381))) << "row " << y;
    // Columns 483 and 484 lie beyond the bands: the outer line, the body's black outline, and
    // the body itself where the outer line turns its corners.
    EXPECT_EQ(hex(img.pixelColor(483, 1)), hex(Body));
    EXPECT_EQ(hex(img.pixelColor(483, 401)), hex(Body));
    EXPECT_EQ(hex(img.pixelColor(483, 20)), hex(OuterLine));
    EXPECT_EQ(hex(img.pixelColor(484, 20)), hex(Black));
    EXPECT_EQ(hex(img.pixelColor(484, 390)), hex(Black));
    // Between the bands lies the body.
    EXPECT_TRUE(allPixels(img, QRect(2, 28, 480, 381 - 28), Body));
}

TEST_F(Frame, DoubleRoundedFrameLinesRunAroundTheWindow) {
    const QImage img = paintedBackground(form);
    // The straight runs: outer line on the edge columns 0 and 483 and rows 0 and 401, inner
    // line one pixel inside it; column 484 keeps the body's black outline.
    EXPECT_TRUE(allPixels(img, QRect(0, 3, 1, 397), OuterLine));
    EXPECT_TRUE(allPixels(img, QRect(483, 3, 1, 397), OuterLine));
    EXPECT_TRUE(allPixels(img, QRect(3, 0, 479, 1), OuterLine));
    EXPECT_TRUE(allPixels(img, QRect(3, 401, 479, 1), OuterLine));
    EXPECT_TRUE(allPixels(img, QRect(1, 4, 1, 395), InnerLine));
    EXPECT_TRUE(allPixels(img, QRect(482, 4, 1, 395), InnerLine));
    EXPECT_TRUE(allPixels(img, QRect(4, 1, 477, 1), InnerLine));
    EXPECT_TRUE(allPixels(img, QRect(4, 400, 477, 1), InnerLine));
    EXPECT_TRUE(allPixels(img, QRect(484, 2, 1, 399), Black));

    // Each corner steps in by two pixels, then one. Written for the top-left corner; the other
    // corners mirror it within each line's own rectangle (outer 0..483 x 0..401, inner
    // 1..482 x 1..400).
    struct Corner {
        QPoint at;
        QColor colour;
    };
    const QList<Corner> topLeft = {{{2, 0}, OuterLine}, {{1, 1}, OuterLine}, {{0, 2}, OuterLine},
                                   {{3, 1}, InnerLine}, {{2, 2}, InnerLine}, {{1, 3}, InnerLine}};
    for (const Corner &c : topLeft) {
        const int x = c.at.x(), y = c.at.y();
        for (const QPoint p :
             {QPoint(x, y), QPoint(483 - x, y), QPoint(x, 401 - y), QPoint(483 - x, 401 - y)})
            EXPECT_EQ(hex(img.pixelColor(p)), hex(c.colour)) << "pixel (" << p.x() << ", " << p.y() << ")";
    }
    // Just inside the arcs the band or the body shows, not a line.
    EXPECT_EQ(hex(img.pixelColor(1, 2)), hex(bandColumn(form).pixelColor(0, 2)));
    EXPECT_EQ(hex(img.pixelColor(2, 3)), hex(bandColumn(form).pixelColor(0, 3)));
}

TEST_F(Frame, WindowShapeCutsTheCornersByTwoPixelsThenOne) {
    const QRegion shape = form.mask();
    // Per corner: the cut pixels of the top-left, mirrored within 0..484 x 0..402.
    const QList<QPoint> cut = {{0, 0}, {1, 0}, {0, 1}};
    const QList<QPoint> kept = {{2, 0}, {1, 1}, {0, 2}, {242, 0}, {0, 200}};
    auto mirrored = [](const QPoint &p) {
        return QList<QPoint>{p, {484 - p.x(), p.y()}, {p.x(), 402 - p.y()}, {484 - p.x(), 402 - p.y()}};
    };
    const QImage painted = paintedBackground(form);
    for (const QPoint &c : cut)
        for (const QPoint &p : mirrored(c)) {
            EXPECT_FALSE(shape.contains(p)) << "(" << p.x() << ", " << p.y() << ") should be cut";
            EXPECT_EQ(painted.pixelColor(p), QColor(Qt::magenta)) << "painted outside the shape";
        }
    for (const QPoint &k : kept)
        for (const QPoint &p : mirrored(k))
            EXPECT_TRUE(shape.contains(p)) << "(" << p.x() << ", " << p.y() << ") should be kept";
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, W, H));
    // The outer frame line's corner arcs (in 0..483 x 0..401) lie inside the shape, so the window
    // shows all of its frame.
    for (const QPoint &p : {QPoint(2, 0), QPoint(1, 1), QPoint(0, 2)})
        for (const QPoint &q :
             {p, QPoint(483 - p.x(), p.y()), QPoint(p.x(), 401 - p.y()), QPoint(483 - p.x(), 401 - p.y())})
            EXPECT_TRUE(shape.contains(q)) << "(" << q.x() << ", " << q.y() << ") should be shown";
}

TEST_F(Frame, GrabOfTheWindowShowsBandsStripAndBody) {
    const QImage img = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(W, H));
    const QImage band = bandColumn(form);
    // Where no control lies over it: the title band between the logo and the strip, the
    // bottom band beyond the state text, the body in the margins.
    for (int y = 2; y < 28; ++y)
        EXPECT_TRUE(allPixels(img, QRect(300, y, 90, 1), band.pixelColor(0, y))) << "title row " << y;
    for (int y = 381; y <= 399; ++y)
        EXPECT_TRUE(allPixels(img, QRect(400, y, 80, 1), band.pixelColor(0, y - 381))) << "bottom row " << y;
    EXPECT_TRUE(allPixels(img, QRect(2, 28, 11, 353), Body));
    EXPECT_TRUE(allPixels(img, QRect(467, 28, 15, 353), Body));
    // The caption strip sits at (396, 1) showing the sprite's unlit buttons.
    EXPECT_TRUE(samePixels(img.copy(396, 1, 79, 17), sprite(form).copy(0, 0, 79, 17)));
    // The window's flags make it a frameless tool window above the others.
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
}

// ---- the caption-button strip -------------------------------------------------------------

enum class Lit { None, WindowButton, CloseButton };

// The strip's picture, compared region by region with the sprite.
::testing::AssertionResult stripShows(const TForm1 &form, Lit lit) {
    const QImage strip = form.FormStateImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage s = sprite(form);
    if (strip.size() != QSize(79, 17))
        return ::testing::AssertionFailure() << "strip is " << strip.width() << " x " << strip.height();
    const QImage left = lit == Lit::WindowButton ? s.copy(79, 0, 35, 17) : s.copy(0, 0, 35, 17);
    const QImage right = lit == Lit::CloseButton ? s.copy(114, 0, 44, 17) : s.copy(35, 0, 44, 17);
    if (auto r = samePixels(strip.copy(0, 0, 35, 17), left); !r)
        return r << " (left button)";
    if (auto r = samePixels(strip.copy(35, 0, 44, 17), right); !r)
        return r << " (close button)";
    return ::testing::AssertionSuccess();
}

void pointerTo(TForm1 &form, int x) {
    QTest::mouseMove(form.FormStateImage, QPoint(x, 8));
}

enum class Action { MoveTo, LeaveToTitleBand, LeaveWindow, LeaveEvent };

struct Step {
    Action action;
    int x; // for MoveTo
    const char *state;
    Lit lit;
    bool redrawn;
};

struct StripCase {
    const char *name;
    QList<Step> steps;
};

// Test names and messages show the case by its name.
void PrintTo(const StripCase &c, std::ostream *os) {
    *os << c.name;
}

class Strip : public Frame, public ::testing::WithParamInterface<StripCase> {};

TEST_P(Strip, StateAndPictureFollowThePointer) {
    EXPECT_EQ(TForm1State::buttonState(form), QString());
    EXPECT_TRUE(stripShows(form, Lit::None));
    int n = 0;
    for (const Step &s : GetParam().steps) {
        const qint64 before = form.FormStateImage->pixmap().cacheKey();
        switch (s.action) {
        case Action::MoveTo:
            pointerTo(form, s.x);
            break;
        case Action::LeaveToTitleBand:
            QTest::mouseMove(form.FormMoveLabel, QPoint(200, 14));
            break;
        case Action::LeaveWindow:
            QCursor::setPos(form.geometry().bottomRight() + QPoint(40, 40));
            QCoreApplication::processEvents();
            break;
        case Action::LeaveEvent: {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(form.FormStateImage, &leave);
            break;
        }
        }
        ++n;
        EXPECT_EQ(TForm1State::buttonState(form), QString(s.state)) << "step " << n;
        EXPECT_TRUE(stripShows(form, s.lit)) << "step " << n;
        EXPECT_EQ(form.FormStateImage->pixmap().cacheKey() != before, s.redrawn) << "step " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pointer, Strip,
    ::testing::Values(StripCase{"AcrossTheBoundary",
                                {{Action::MoveTo, 0, "Form1Show", Lit::WindowButton, true},
                                 {Action::MoveTo, 35, "Form1Show", Lit::WindowButton, false},
                                 {Action::MoveTo, 36, "Close", Lit::CloseButton, true},
                                 {Action::MoveTo, 78, "Close", Lit::CloseButton, false},
                                 {Action::MoveTo, 35, "Form1Show", Lit::WindowButton, true}}},
                      StripCase{"LeaveToTheTitleBandAndReturn",
                                {{Action::MoveTo, 10, "Form1Show", Lit::WindowButton, true},
                                 {Action::LeaveToTitleBand, 0, "NULL", Lit::None, true},
                                 {Action::MoveTo, 10, "Form1Show", Lit::WindowButton, true}}},
                      StripCase{"LeaveTheWindowAndReturn",
                                {{Action::MoveTo, 60, "Close", Lit::CloseButton, true},
                                 {Action::LeaveWindow, 0, "NULL", Lit::None, true},
                                 {Action::MoveTo, 60, "Close", Lit::CloseButton, true},
                                 {Action::MoveTo, 40, "Close", Lit::CloseButton, false}}},
                      StripCase{"LeaveMessageAlone",
                                {{Action::MoveTo, 20, "Form1Show", Lit::WindowButton, true},
                                 {Action::LeaveEvent, 0, "NULL", Lit::None, true},
                                 {Action::MoveTo, 50, "Close", Lit::CloseButton, true}}}),
    [](const ::testing::TestParamInfo<StripCase> &info) { return std::string(info.param.name); });

TEST_F(Frame, SweepOverTheLeftButtonDrawsOnceThenSwitchesAtColumn36) {
    QSet<qint64> pictures{form.FormStateImage->pixmap().cacheKey()};
    for (int x = 0; x <= 35; ++x) {
        pointerTo(form, x);
        pictures.insert(form.FormStateImage->pixmap().cacheKey());
    }
    EXPECT_EQ(pictures.size(), 2) << "one redraw for the whole sweep";
    EXPECT_TRUE(stripShows(form, Lit::WindowButton));
    pointerTo(form, 36);
    EXPECT_EQ(TForm1State::buttonState(form), QString("Close"));
    EXPECT_TRUE(stripShows(form, Lit::CloseButton));
}

TEST_F(Frame, LitStripIsWhatTheWindowShows) {
    pointerTo(form, 50);
    const QImage img = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(samePixels(img.copy(396 + 35, 1, 44, 17), sprite(form).copy(114, 0, 44, 17)));
    EXPECT_TRUE(samePixels(img.copy(396, 1, 35, 17), sprite(form).copy(0, 0, 35, 17)));
}

// ---- the close button ---------------------------------------------------------------------

struct CloseCase {
    const char *name;
    Qt::MouseButton button;
    int x;
    int top;
    bool closes;
};

// Test names and messages show the case by its name.
void PrintTo(const CloseCase &c, std::ostream *os) {
    *os << c.name;
}

class CloseButton : public Frame, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseButton, ReleaseOverTheCloseButtonCancelsAndCloses) {
    const CloseCase c = GetParam();
    form.move(form.x(), c.top);
    ASSERT_EQ(form.y(), c.top);
    QTest::mouseClick(form.FormStateImage, c.button, Qt::NoModifier, QPoint(c.x, 8));
    EXPECT_EQ(form.isVisible(), !c.closes);
    EXPECT_EQ(TForm1State::cancelFlag(form), c.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Release, CloseButton,
    ::testing::Values(CloseCase{"LeftAt36TopAt0", Qt::LeftButton, 36, 0, true},
                      CloseCase{"RightAt36TopAt0", Qt::RightButton, 36, 0, true},
                      CloseCase{"MiddleAt78Lower", Qt::MiddleButton, 78, 120, true},
                      CloseCase{"LeftAt35", Qt::LeftButton, 35, 0, false},
                      CloseCase{"RightAt0", Qt::RightButton, 0, 120, false},
                      // Wherever the window stands, above the screen's top edge too.
                      CloseCase{"LeftAt36TopAboveTheScreen", Qt::LeftButton, 36, -5, true},
                      CloseCase{"RightAt70TopAboveTheScreen", Qt::RightButton, 70, -1, true},
                      CloseCase{"LeftAt35TopAboveTheScreen", Qt::LeftButton, 35, -1, false}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

TEST_F(Frame, CloseButtonWorksOnceTheWindowIsMovedAboveTheScreen) {
    QTest::mouseClick(form.FormStateImage, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    ASSERT_TRUE(form.isVisible());
    form.move(form.x(), -5);
    QTest::mouseClick(form.FormStateImage, Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(TForm1State::cancelFlag(form));
}

TEST_F(Frame, CloseButtonEndsTheProgram) {
    QTimer::singleShot(0, &form, [this] {
        QTest::mouseClick(form.FormStateImage, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
    });
    // Should the program not end, give up after a while with a code of our own.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    giveUp.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
}

// ---- dragging by the title band -----------------------------------------------------------

struct DragCase {
    const char *name;
    Qt::MouseButton button;
    bool moves;
};

// Test names and messages show the case by its name.
void PrintTo(const DragCase &c, std::ostream *os) {
    *os << c.name;
}

class Drag : public Frame, public ::testing::WithParamInterface<DragCase> {};

TEST_P(Drag, OnlyTheLeftButtonDragsTheWindow) {
    // Headless, the window system declines to move the window, so the window follows the
    // pointer itself: the same outcome a person sees.
    const DragCase c = GetParam();
    const QPoint start = form.pos();
    QTest::mousePress(form.FormMoveLabel, c.button, Qt::NoModifier, QPoint(100, 10));
    QTest::mouseMove(form.FormMoveLabel, QPoint(160, 40));
    QTest::mouseRelease(form.FormMoveLabel, c.button, Qt::NoModifier, QPoint(160, 40));
    EXPECT_EQ(form.pos(), c.moves ? start + QPoint(60, 30) : start);
    // Once the button is up, the pointer no longer carries the window.
    const QPoint after = form.pos();
    QTest::mouseMove(form.FormMoveLabel, QPoint(20, 5));
    EXPECT_EQ(form.pos(), after);
}

// Dragged by its caption far past each edge of the screen, the window stops at that edge: its
// caption and close button stay where the pointer can reach them.
TEST_F(Frame, DraggedPastTheScreensEdgesTheWindowStopsAtThem) {
    const QRect area = form.screen()->availableGeometry();
    ASSERT_TRUE(area.contains(form.frameGeometry())) << "the window starts outside the screen";
    const struct {
        const char *edge;
        QPoint by;
        QPoint expected;
    } cases[] = {
        {"top", QPoint(0, -5000), QPoint(form.x(), area.top())},
        {"left", QPoint(-5000, 0), QPoint(area.left(), form.y())},
        {"right", QPoint(5000, 0), QPoint(area.left() + area.width() - form.width(), form.y())},
        {"bottom", QPoint(0, 5000), QPoint(form.x(), area.top() + area.height() - form.height())},
    };
    const QPoint start = form.pos();
    for (const auto &c : cases) {
        form.move(start);
        QTest::mousePress(form.FormMoveLabel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
        QTest::mouseMove(form.FormMoveLabel, QPoint(100, 10) + c.by);
        QTest::mouseRelease(form.FormMoveLabel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10) + c.by);
        EXPECT_EQ(form.pos(), c.expected) << "past the " << c.edge << " edge";
    }
}

INSTANTIATE_TEST_SUITE_P(Press, Drag,
                         ::testing::Values(DragCase{"Left", Qt::LeftButton, true},
                                           DragCase{"Right", Qt::RightButton, false},
                                           DragCase{"Middle", Qt::MiddleButton, false}),
                         [](const ::testing::TestParamInfo<DragCase> &info) {
                             return std::string(info.param.name);
                         });

// A click on the tray icon brings the window to the front, or the box it waits on.
TEST(TrayIcon, AClickBringsTheWindowOrItsBoxToTheFront) {
    for (const bool withBox : {false, true}) {
        TempInstall install;
        TForm1 form(install.dir(), {});
        form.show();
        QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("?"), QMessageBox::Ok, &form);
        if (withBox) {
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
        }
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

        emit form.TrayIcon1->activated(QSystemTrayIcon::Trigger);
        QWidget *front = withBox ? static_cast<QWidget *>(&box) : static_cast<QWidget *>(&form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(front)) << "with a box: " << withBox;
    }
}

} // namespace
