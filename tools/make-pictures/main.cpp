// Draws the window's pictures: the caption-button sprite, the band colour column, the
// progress bar and the program icon. Run it (cmake --build <dir> --target pictures) after
// changing a drawing; the results live in src/ui/pictures and are compiled into the program.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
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

void fillBand(QPainter &p, const QRect &r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        p.fillRect(QRect(r.left(), y, r.width(), 1), bandRows[y + 1]);
}

void drawWindowGlyph(QPainter &p, int x0, const QColor &ink) {
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(x0 + 11, 4, 12, 9);
    p.fillRect(QRect(x0 + 11, 4, 13, 3), ink);
}

void drawCross(QPainter &p, int x0, const QColor &ink) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    const int cx = x0 + 22, cy = 8;
    p.drawLine(cx - 4, cy - 4, cx + 4, cy + 4);
    p.drawLine(cx - 4, cy + 4, cx + 4, cy - 4);
    p.setRenderHint(QPainter::Antialiasing, false);
}

QImage captionSprite() {
    QImage img(158, 18, QImage::Format_RGB888);
    QPainter p(&img);
    // Normal strip: both buttons on the band's own colours.
    fillBand(p, QRect(0, 0, 79, 18));
    drawWindowGlyph(p, 0, QColor(230, 240, 255));
    drawCross(p, 35, QColor(230, 240, 255));
    // Lit window button: a lighter blue plate.
    p.fillRect(QRect(79, 0, 35, 18), QColor(150, 196, 255));
    p.setPen(QColor(210, 230, 255));
    p.drawRect(79, 0, 34, 17);
    drawWindowGlyph(p, 79, Qt::white);
    // Lit close button: the cross on a red plate.
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(114.5, 0.5, 43, 17), 3, 3);
    p.fillRect(QRect(114, 0, 44, 18), bandRows[5]);
    p.fillPath(plate, QColor(214, 52, 40));
    p.setPen(QColor(150, 30, 24));
    p.drawPath(plate);
    p.setRenderHint(QPainter::Antialiasing, false);
    drawCross(p, 114, Qt::white);
    return img;
}

QImage progressBar() {
    QImage img(500, 20, QImage::Format_RGB888);
    img.fill(QColor(236, 246, 236));
    QPainter p(&img);
    for (int x = 0; x < 500; x += 9) {
        for (int y = 1; y < 19; ++y) {
            // Brighter towards the top and bottom edges, deeper green in the middle.
            const double edge = std::abs(y - 9.5) / 9.5;
            const QColor c(int(40 + 120 * edge * edge), int(170 + 70 * edge * edge),
                           int(40 + 110 * edge * edge));
            p.fillRect(QRect(x, y, 7, 1), c);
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
