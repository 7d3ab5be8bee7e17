// Draws the window's pictures: the caption-button sprite, the band colour column, the
// progress bar and the program icon. Run it (cmake --build <dir> --target pictures) after
// changing a drawing; the results live in src/ui/pictures and are compiled into the program.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstdio>

namespace {

// The title band's colours, row by row; the sprite sits one row below the band's top.
const QColor bandRows[28] = {
    {66, 97, 148},   {148, 186, 247}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239},
    {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239},
    {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239},
    {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {107, 158, 239}, {115, 158, 239}, {115, 158, 239},
    {115, 162, 239}, {115, 162, 239}, {239, 247, 255}, {165, 186, 222},
};

QImage bandColumn() {
    QImage img(1, 28, QImage::Format_RGB888);
    for (int y = 0; y < 28; ++y)
        img.setPixelColor(0, y, bandRows[y]);
    return img;
}

// The strip sits one row below the band's top and shows 17 of the sprite's 18 rows, so its
// background takes the band's colours shifted by one row and everything drawn keeps to rows
// 0 to 16.
void fillBand(QPainter &p, const QRect &r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        p.fillRect(QRect(r.left(), y, r.width(), 1), bandRows[y + 1]);
}

// A small window: frame with a thick title bar, 13 x 9 pixels from (x, y).
void drawWindowGlyph(QPainter &p, int x, int y, const QColor &ink) {
    p.fillRect(QRect(x, y, 13, 3), ink);
    p.fillRect(QRect(x, y + 3, 1, 6), ink);
    p.fillRect(QRect(x + 12, y + 3, 1, 6), ink);
    p.fillRect(QRect(x, y + 8, 13, 1), ink);
}

// A cross of two strokes two pixels thick, 10 x 9 pixels from (x, y); crisp at this size.
void drawCross(QPainter &p, int x, int y, const QColor &ink) {
    for (int i = 0; i < 9; ++i) {
        p.fillRect(QRect(x + i, y + i, 2, 1), ink);
        p.fillRect(QRect(x + 8 - i, y + i, 2, 1), ink);
    }
}

// Glyphs on the band get a dark shadow one pixel down and right, so they read on the blue.
template <typename Draw> void drawWithShadow(Draw draw, const QColor &ink, const QColor &shadow) {
    draw(1, 1, shadow);
    draw(0, 0, ink);
}

// A lit button: a rounded plate with a soft vertical gradient and a darker rim.
void drawPlate(QPainter &p, const QRectF &r, const QColor &top, const QColor &bottom, const QColor &rim) {
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(rim, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
}

QImage captionSprite() {
    QImage img(158, 18, QImage::Format_RGB888);
    QPainter p(&img);
    const QColor ink(236, 244, 255);
    const QColor shadow(66, 105, 170);
    fillBand(p, QRect(0, 0, 158, 18));

    // Normal strip: both glyphs straight on the band (window in columns 0-34, cross in 35-78).
    drawWithShadow([&](int dx, int dy, const QColor &c) { drawWindowGlyph(p, 11 + dx, 4 + dy, c); }, ink,
                   shadow);
    drawWithShadow([&](int dx, int dy, const QColor &c) { drawCross(p, 35 + 17 + dx, 4 + dy, c); }, ink,
                   shadow);

    // Lit window button (columns 79-113): a lighter blue plate behind a white glyph.
    drawPlate(p, QRectF(81.5, 1.5, 30, 14), QColor(186, 218, 255), QColor(140, 190, 252),
              QColor(224, 238, 255));
    drawWindowGlyph(p, 79 + 11, 4, Qt::white);

    // Lit close button (columns 114-157): a red plate behind a white cross.
    drawPlate(p, QRectF(116.5, 1.5, 39, 14), QColor(236, 104, 84), QColor(196, 40, 28), QColor(128, 24, 18));
    drawWithShadow([&](int dx, int dy, const QColor &c) { drawCross(p, 114 + 17 + dx, 4 + dy, c); },
                   Qt::white, QColor(140, 26, 20));
    return img;
}

QImage progressBar() {
    QImage img(500, 20, QImage::Format_RGB888);
    img.fill(QColor(236, 246, 236));
    QPainter p(&img);
    // The window shows the top 18 rows, so the bar keeps to rows 1 to 16 and looks the same at
    // its top and bottom edges: brighter there, deeper green in the middle.
    for (int x = 0; x < 500; x += 9) {
        for (int y = 1; y <= 16; ++y) {
            const double edge = std::abs(y - 8.5) / 7.5;
            const double k = edge * edge;
            p.fillRect(QRect(x, y, 7, 1), QColor(int(40 + 130 * k), int(165 + 75 * k), int(40 + 120 * k)));
        }
    }
    return img;
}

QImage programIcon() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(66, 120, 210));
    p.setPen(QPen(QColor(40, 70, 140), 1.5));
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    // A downward arrow into a tray: an update arriving.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(16, 7, 16, 19);
    p.drawPolyline(QPolygon({QPoint(10, 14), QPoint(16, 20), QPoint(22, 14)}));
    p.drawPolyline(QPolygon({QPoint(8, 21), QPoint(8, 25), QPoint(24, 25), QPoint(24, 21)}));
    return img;
}

bool save(const QImage &img, const QString &path, const char *format, bool progressive = false) {
    QImageWriter writer(path, format);
    if (progressive) {
        writer.setProgressiveScanWrite(true);
        writer.setQuality(92);
    }
    if (!writer.write(img)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-pictures <output directory>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = save(captionSprite(), out.filePath("CloseImage.bmp"), "bmp");
    ok = save(bandColumn(), out.filePath("FormBKTop.bmp"), "bmp") && ok;
    ok = save(progressBar(), out.filePath("NowProgressBar.jpg"), "jpg", true) && ok;
    ok = save(programIcon(), out.filePath("Orvendal.png"), "png") && ok;
    return ok ? 0 : 1;
}
