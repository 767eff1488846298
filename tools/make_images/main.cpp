// Draws every picture the program loads from its resources (toolbar and
// button icons, technique sketches for the wizard, circuit diagrams for the
// fit window, the logo) and writes resources.qrc listing them.
//
// Usage: QT_QPA_PLATFORM=offscreen make_images <src/resources folder>

#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Renders each picture into a QImage, saves it under out_dir, then writes a resource list of every
// file saved. draw makes a white or transparent canvas, runs a painting callback with antialiasing
// on, and passes the result to save. save picks PNG or JPG from the file name and appends the
// relative path to written, which write_qrc later sorts into resources.qrc. Sketches map unit
// coordinates into a fixed plot area, and circuit diagrams are trees of element nodes that measure
// themselves with size() before paint lays them out. main must set out_dir before any drawing and
// must call write_qrc last, because the list holds only files already saved.
const QColor ink(32, 48, 64);
const QColor brand(0, 78, 129);
const QColor accent(220, 70, 40);
const QColor good(40, 160, 70);

// Relative paths of saved images, in save order; write_qrc sorts this list, so every entry in
// resources.qrc comes from here.
QStringList written;
// Destination folder from the command line; it is empty until main sets it, and every saved path
// and resources.qrc are built under it.
QString out_dir;

// Creates any missing subfolder, such as figures/, before writing. A .jpg suffix gets quality 90;
// anything else is written as PNG with the default setting -1. A failed write stops the program
// through qFatal, so written only lists files that reached disk.
void save(const QString& rel, const QImage& img)
{
    const QString path = out_dir + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool jpg = rel.endsWith(".jpg");
    if (!img.save(path, jpg ? "JPG" : "PNG", jpg ? 90 : -1))
        qFatal("cannot write %s", qPrintable(path));
    written << rel;
}

// White canvases use RGB32 with no alpha channel, which suits the JPG banner and the sketches.
// Icons need ARGB32 filled transparent so their background stays see-through.
QImage canvas(int w, int h, bool white)
{
    QImage img(w, h, white ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    img.fill(white ? Qt::white : Qt::transparent);
    return img;
}

void draw(const QString& rel, int w, int h, bool white, const std::function<void(QPainter&)>& f)
{
    QImage img = canvas(w, h, white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    f(p);
    // Ends the painter so all drawing is finished on the image before save writes it.
    p.end();
    save(rel, img);
}

// Round caps and joins keep thick strokes, such as the 8-pixel magnifier handle, from ending in
// square corners.
QPen pen(const QColor& c, double w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QFont sans(int px, bool bold = false)
{
    QFont f("CMU Sans Serif");
    // A pixel size rather than a point size keeps text the same size in the image whatever the
    // screen resolution.
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// ---- icons (64 x 64, transparent) --------------------------------------------

void icon(const QString& rel, const std::function<void(QPainter&)>& f)
{
    // Every toolbar icon is a 64 x 64 transparent canvas, so the callbacks draw in that fixed
    // pixel grid.
    draw(rel, 64, 64, false, f);
}

// sign picks the mark inside the lens: 0 draws none, a negative value draws a minus bar, and a
// positive value draws the minus bar plus a vertical bar, forming a plus.
void magnifier(QPainter& p, int sign)
{
    p.setPen(pen(ink, 5));
    p.setBrush(QColor(200, 225, 245));
    p.drawEllipse(QPointF(26, 26), 17, 17);
    p.setPen(pen(ink, 8));
    p.drawLine(QPointF(39, 39), QPointF(57, 57));
    p.setPen(pen(brand, 4));
    if (sign != 0)
        p.drawLine(QPointF(18, 26), QPointF(34, 26));
    if (sign > 0)
        p.drawLine(QPointF(26, 18), QPointF(26, 34));
}

// Draws a triangle with its tip at tip, pointing along angle_deg in screen coordinates where y
// grows downwards, so 0 points right and -90 points up. The two back corners lie len from the tip,
// 0.45 radian either side of the reverse direction. For tip (60, 32), angle 0 and len 12 they land
// near (49.2, 26.8) and (49.2, 37.2). The brush set before the call fills it.
void arrow_head(QPainter& p, QPointF tip, double angle_deg, double len)
{
    const double a = qDegreesToRadians(angle_deg);
    QPolygonF tri;
    tri << tip << tip - QPointF(len * std::cos(a - 0.45), len * std::sin(a - 0.45))
        << tip - QPointF(len * std::cos(a + 0.45), len * std::sin(a + 0.45));
    p.drawPolygon(tri);
}

// Page outline with its top-right corner cut off and the fold drawn as two lines, then a coloured
// band holding word in bold white. The pdf, png and xls icons differ only in word and band colour.
void document(QPainter& p, const QString& word, const QColor& band)
{
    QPainterPath page;
    page.moveTo(12, 4);
    page.lineTo(42, 4);
    page.lineTo(54, 16);
    page.lineTo(54, 60);
    page.lineTo(12, 60);
    page.closeSubpath();
    p.setPen(pen(ink, 3));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(42, 4), QPointF(42, 16));
    p.drawLine(QPointF(42, 16), QPointF(54, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRect(QRectF(4, 30, 46, 20));
    p.setPen(Qt::white);
    p.setFont(sans(15, true));
    p.drawText(QRectF(4, 30, 46, 20), Qt::AlignCenter, word);
}

void gear(QPainter& p)
{
    QPainterPath g;
    const int teeth = 8;
    // Walks 16 steps of 22.5 degrees, alternating radius 28 for teeth and 21 for gaps. Each step
    // adds both its start and end angle, so the outline jumps radially between steps and forms
    // square teeth. The half-step offset of 11.25 degrees centres tooth 0 on the positive x axis.
    for (int i = 0; i < teeth * 2; ++i) {
        const double r = (i % 2 == 0) ? 28 : 21;
        for (int k = 0; k < 2; ++k) {
            const double a = (i + k) * M_PI / teeth - M_PI / (teeth * 2);
            const QPointF pt(32 + r * std::cos(a), 32 + r * std::sin(a));
            if (i == 0 && k == 0)
                g.moveTo(pt);
            else
                g.lineTo(pt);
        }
    }
    g.closeSubpath();
    g.addEllipse(QPointF(32, 32), 9, 9);
    // Odd-even filling makes the inner circle a hole instead of filling it along with the outline.
    g.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(ink, 2));
    p.setBrush(QColor(120, 135, 150));
    p.drawPath(g);
}

void make_icons()
{
    icon("drag.png", [](QPainter& p) {
        p.setPen(pen(ink, 4));
        // The lines stop 4 pixels short of the arrow tips, so each 12-pixel head covers its line
        // end.
        p.drawLine(QPointF(32, 8), QPointF(32, 56));
        p.drawLine(QPointF(8, 32), QPointF(56, 32));
        p.setBrush(ink);
        arrow_head(p, {32, 4}, -90, 12);
        arrow_head(p, {32, 60}, 90, 12);
        arrow_head(p, {4, 32}, 180, 12);
        arrow_head(p, {60, 32}, 0, 12);
    });
    icon("loupe.png", [](QPainter& p) {
        magnifier(p, 0);
        p.setPen(QPen(brand, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(18, 18, 16, 16));
    });
    icon("magnifying-glass (1).png", [](QPainter& p) { magnifier(p, -1); });
    icon("magnifying-glass.png", [](QPainter& p) { magnifier(p, +1); });
    icon("zoom.png", [](QPainter& p) {
        p.setPen(pen(ink, 3));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 8, 56, 48));
        p.setBrush(QColor(200, 225, 245));
        p.drawRect(QRectF(30, 14, 24, 20));
        p.setPen(QPen(brand, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(10, 38, 10, 10));
        p.drawLine(QPointF(20, 38), QPointF(30, 34));
    });
    icon("fullscreen.png", [](QPainter& p) {
        p.setPen(pen(ink, 5));
        const double a = 6, b = 22, c = 42, d = 58;
        // Four corner brackets built from the offsets a, b, c and d. Each polyline runs 16 pixels
        // along one edge to a corner and 16 pixels out along the other edge.
        p.drawPolyline(QPolygonF{{a, b}, {a, a}, {b, a}});
        p.drawPolyline(QPolygonF{{c, a}, {d, a}, {d, b}});
        p.drawPolyline(QPolygonF{{d, c}, {d, d}, {c, d}});
        p.drawPolyline(QPolygonF{{b, d}, {a, d}, {a, c}});
    });
    icon("check.png", [](QPainter& p) {
        p.setPen(pen(ink, 4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(8, 8, 48, 48), 8, 8);
        p.setPen(pen(good, 7));
        p.drawPolyline(QPolygonF{{17, 32}, {28, 44}, {48, 20}});
    });
    icon("uncheck.png", [](QPainter& p) {
        p.setPen(pen(ink, 4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(8, 8, 48, 48), 8, 8);
    });
    icon("delete.png", [](QPainter& p) {
        p.setPen(pen(ink, 3));
        p.setBrush(QColor(235, 120, 110));
        p.drawRect(QRectF(16, 18, 32, 40));
        p.drawLine(QPointF(10, 14), QPointF(54, 14));
        p.drawRect(QRectF(26, 6, 12, 8));
        p.setPen(pen(Qt::white, 3));
        for (int x : {24, 32, 40})
            p.drawLine(QPointF(x, 24), QPointF(x, 52));
    });
    icon("diskette.png", [](QPainter& p) {
        QPainterPath body;
        body.moveTo(6, 6);
        body.lineTo(48, 6);
        body.lineTo(58, 16);
        body.lineTo(58, 58);
        body.lineTo(6, 58);
        body.closeSubpath();
        p.setPen(pen(ink, 3));
        p.setBrush(brand);
        p.drawPath(body);
        p.setBrush(QColor(210, 215, 220));
        // Grey shutter at the top and white label below; the dark rectangle drawn next is the slot
        // in the shutter.
        p.drawRect(QRectF(16, 6, 28, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(14, 34, 36, 24));
        p.setBrush(ink);
        p.drawRect(QRectF(34, 9, 6, 12));
    });
    icon("picture.png", [](QPainter& p) {
        p.setPen(pen(ink, 3));
        p.setBrush(QColor(200, 230, 250));
        p.drawRect(QRectF(4, 10, 56, 44));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QPointF(44, 22), 6, 6);
        p.setBrush(good);
        p.drawPolygon(QPolygonF{{6, 52}, {24, 28}, {38, 44}, {46, 36}, {58, 52}});
    });
    icon("import.png", [](QPainter& p) {
        p.setPen(pen(ink, 4));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{{8, 36}, {8, 56}, {56, 56}, {56, 36}});
        p.setPen(pen(brand, 6));
        p.drawLine(QPointF(32, 6), QPointF(32, 38));
        p.setPen(pen(brand, 2));
        p.setBrush(brand);
        // The tip is at y 48 and the head is 16 long, so the head overlaps the shaft, which ends
        // at y 38.
        arrow_head(p, {32, 48}, 90, 16);
    });
    icon("magic-wand.png", [](QPainter& p) {
        p.setPen(pen(ink, 7));
        p.drawLine(QPointF(8, 56), QPointF(38, 26));
        QPolygonF star;
        // Ten points alternate between radius 14 and 6 around (46, 18), starting straight up and
        // spaced 36 degrees apart. This gives a five-pointed star at the tip of the wand.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 == 0) ? 14 : 6;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(46 + r * std::cos(a), 18 + r * std::sin(a));
        }
        p.setPen(pen(QColor(200, 140, 0), 2));
        p.setBrush(QColor(250, 200, 40));
        p.drawPolygon(star);
    });
    icon("pdf.png", [](QPainter& p) { document(p, "PDF", QColor(200, 40, 40)); });
    icon("png.png", [](QPainter& p) { document(p, "PNG", brand); });
    icon("xls-file.png", [](QPainter& p) { document(p, "XLS", good); });
    icon("recovery.png", [](QPainter& p) {
        p.setPen(pen(brand, 6));
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree, counted counter-clockwise from 3 o'clock.
        // This arc starts at 100 degrees and sweeps 300, leaving a gap from 40 to 100 degrees at
        // the top right. The arrow head that follows sits near the arc's start point, about (28,
        // 10).
        p.drawArc(QRectF(10, 10, 44, 44), 100 * 16, 300 * 16);
        p.setPen(pen(brand, 2));
        p.setBrush(brand);
        arrow_head(p, {24, 8}, 200, 16);
        p.setPen(pen(ink, 4));
        p.drawLine(QPointF(32, 20), QPointF(32, 33));
        p.drawLine(QPointF(32, 33), QPointF(41, 40));
    });
    icon("scatter-plot.png", [](QPainter& p) {
        p.setPen(pen(ink, 4));
        p.drawPolyline(QPolygonF{{6, 4}, {6, 58}, {60, 58}});
        p.setPen(Qt::NoPen);
        const QColor cols[] = {brand, accent, good};
        const QPointF pts[] = {{16, 46}, {22, 38}, {30, 40}, {34, 28}, {42, 26}, {48, 16}, {54, 12}, {26, 48}};
        int i = 0;
        for (const QPointF& pt : pts) {
            // Colours cycle through the three in order, so the eight dots repeat brand, accent and
            // good.
            p.setBrush(cols[i++ % 3]);
            p.drawEllipse(pt, 4, 4);
        }
    });
    icon("settings.png", [](QPainter& p) { gear(p); });
    icon("color-wheel.png", [](QPainter& p) {
        QConicalGradient g(32, 32, 0);
        // Seven stops at hues 0, 60, ..., 360 degrees. The modulo wraps the last hue to 0, so
        // there is no seam where the conical gradient meets itself at angle 0.
        for (int i = 0; i <= 6; ++i)
            g.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 230, 240));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(32, 32), 28, 28);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(32, 32), 10, 10);
    });
    // Start and stop are shown at 65 x 65, so they are drawn larger.
    draw("start_2.png", 128, 128, false, [](QPainter& p) {
        p.setPen(pen(QColor(20, 110, 40), 6));
        p.setBrush(good);
        p.drawEllipse(QPointF(64, 64), 58, 58);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The triangle's centroid has x (48 + 48 + 96) / 3 = 64, the disc centre, so the play mark
        // looks centred.
        p.drawPolygon(QPolygonF{{48, 34}, {48, 94}, {96, 64}});
    });
    draw("stop.png", 128, 128, false, [](QPainter& p) {
        p.setPen(pen(QColor(140, 30, 20), 6));
        p.setBrush(QColor(210, 50, 40));
        p.drawEllipse(QPointF(64, 64), 58, 58);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(40, 40, 48, 48), 6, 6);
    });
}

// ---- logo --------------------------------------------------------------------

void logo_mark(QPainter& p, QRectF r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(brand);
    // Every size is a fraction of r, so the same mark scales to the 120-pixel standalone logo and
    // to the 112-pixel mark in the banner.
    p.drawRoundedRect(r, r.width() * 0.18, r.height() * 0.18);
    const QPointF c = r.center();
    const double rad = r.width() * 0.32;
    p.setPen(pen(Qt::white, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, rad, rad);
    QPainterPath wave;
    // 61 samples trace one full sine period across the circle's diameter, with amplitude 0.45 of
    // the radius. The minus sign makes the first half rise on screen, where y grows downwards. For
    // r 120 wide, rad is 38.4 and the wave peaks about 17 pixels above the centre.
    for (int i = 0; i <= 60; ++i) {
        const double t = i / 60.0;
        const QPointF pt(c.x() - rad + 2 * rad * t, c.y() - rad * 0.45 * std::sin(2 * M_PI * t));
        if (i == 0)
            wave.moveTo(pt);
        else
            wave.lineTo(pt);
    }
    p.setPen(pen(QColor(255, 200, 60), r.width() * 0.05));
    p.drawPath(wave);
}

void make_logos()
{
    draw("logo2.png", 128, 128, false, [](QPainter& p) { logo_mark(p, QRectF(4, 4, 120, 120)); });
    // The banner is written as JPG, so it is drawn on a white canvas without alpha.
    draw("figures/logo2.jpg", 442, 142, true, [](QPainter& p) {
        logo_mark(p, QRectF(14, 15, 112, 112));
        p.setPen(brand);
        p.setFont(sans(52, true));
        p.drawText(QRectF(140, 10, 300, 70), Qt::AlignLeft | Qt::AlignVCenter, "Ondravela");
        p.setPen(ink);
        p.setFont(sans(38));
        p.drawText(QRectF(142, 72, 300, 56), Qt::AlignLeft | Qt::AlignVCenter, "Studio");
    });
}

// ---- technique sketches (white, 360 x 240) ---------------------------------

struct sketch {
    // Painter of the picture being drawn. picture() builds one sketch per image, and the sketch
    // holds this reference only while that painter is live.
    QPainter& p;
    // Spans x 50..340 and y 20..200 of the 360 x 240 image, leaving room on the left and below for
    // axis labels.
    QRectF area{50, 20, 290, 180};  // plot area inside the picture

    // Maps unit coordinates to pixels with y flipped, so 0 is the bottom of area; at(0.5, 0.5)
    // gives (195, 110). Values outside 0..1 land outside area, which axes uses for its arrow tips.
    QPointF at(double x, double y) const  // x, y in 0..1
    {
        return {area.left() + x * area.width(), area.bottom() - y * area.height()};
    }
    // The axis lines stop at 1.02 and 1.05 while the arrow tips sit at 1.05 and 1.08, so each
    // 10-pixel head overlaps its line end. An empty label draws nothing.
    void axes(const QString& xl, const QString& yl)
    {
        p.setPen(pen(ink, 2.5));
        p.setBrush(ink);
        p.drawLine(at(0, 0), at(1.02, 0));
        p.drawLine(at(0, 0), at(0, 1.05));
        arrow_head(p, at(1.05, 0), 0, 10);
        arrow_head(p, at(0, 1.08), -90, 10);
        p.setFont(sans(20, true));
        p.drawText(QRectF(area.right() - 40, area.bottom() + 6, 50, 30), Qt::AlignRight, xl);
        p.drawText(QRectF(6, area.top() - 10, 40, 30), Qt::AlignRight, yl);
    }
    // Points are in unit coordinates joined by straight segments, so a vertical step needs two
    // points at the same x, as the potential staircases use.
    void curve(const std::vector<QPointF>& pts, const QColor& c = brand, double w = 3)
    {
        QPolygonF poly;
        for (const QPointF& q : pts)
            poly << at(q.x(), q.y());
        p.setPen(pen(c, w));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(poly);
    }
    // Samples f at 201 evenly spaced x values from x0 to x1 and hands them to curve. f must return
    // values in 0..1 for the curve to stay inside area.
    void fn(const std::function<double(double)>& f, double x0 = 0, double x1 = 1, const QColor& c = brand)
    {
        std::vector<QPointF> pts;
        for (int i = 0; i <= 200; ++i) {
            const double x = x0 + (x1 - x0) * i / 200.0;
            pts.emplace_back(x, f(x));
        }
        curve(pts, c);
    }
    // Horizontal dimension line at height y, with outward arrow heads at both ends and text
    // centred 24 pixels above it.
    void span(double x0, double x1, double y, const QString& text)
    {
        p.setPen(pen(accent, 2));
        p.setBrush(accent);
        p.drawLine(at(x0, y), at(x1, y));
        arrow_head(p, at(x0, y), 180, 8);
        arrow_head(p, at(x1, y), 0, 8);
        p.setFont(sans(16));
        const QPointF m = at((x0 + x1) / 2, y);
        p.drawText(QRectF(m.x() - 80, m.y() - 24, 160, 20), Qt::AlignCenter, text);
    }
    // The arrow directions follow the sign of y1 - y0, so both heads point outward either way. The
    // label sits 6 pixels right of the line at its midpoint.
    void vspan(double x, double y0, double y1, const QString& text)
    {
        p.setPen(pen(accent, 2));
        p.setBrush(accent);
        p.drawLine(at(x, y0), at(x, y1));
        arrow_head(p, at(x, y1), y1 > y0 ? -90 : 90, 8);
        arrow_head(p, at(x, y0), y1 > y0 ? 90 : -90, 8);
        p.setFont(sans(16));
        const QPointF m = at(x, (y0 + y1) / 2);
        p.drawText(QRectF(m.x() + 6, m.y() - 10, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // Centres the text on the unit point in a 180-pixel box, so long words can reach past area.
    void note(double x, double y, const QString& text, const QColor& c = ink)
    {
        p.setPen(c);
        p.setFont(sans(16));
        const QPointF m = at(x, y);
        p.drawText(QRectF(m.x() - 90, m.y() - 10, 180, 20), Qt::AlignCenter, text);
    }
};

void picture(const QString& rel, const std::function<void(sketch&)>& f)
{
    // Every technique sketch gets the same 360 x 240 white canvas. The callback f runs while the
    // painter is live, inside this lambda.
    draw(rel, 360, 240, true, [&](QPainter& p) {
        sketch s{p};
        f(s);
    });
}

// Takes the fractional part of x * periods and folds it. With periods 2, x 0.25 gives t 0.5 and
// the peak 1, and x 0.5 gives t 0 and so 0. A negative product makes fmod return a negative t; the
// callers pass only 0..1.
double tri(double x, int periods)  // triangle wave 0..1..0
{
    const double t = std::fmod(x * periods, 1.0);
    return t < 0.5 ? 2 * t : 2 - 2 * t;
}

void make_technique_pictures()
{
    picture("ampero1.png", [](sketch& s) {
        s.axes("t", "E");
        // The potential steps from 0.15 to 0.65 at x 0.08; the vspan below marks that difference.
        s.curve({{0, 0.15}, {0.08, 0.15}, {0.08, 0.65}, {0.95, 0.65}});
        s.vspan(0.5, 0.15, 0.65, "bias");
    });
    picture("ampero2.png", [](sketch& s) {
        s.axes("t", "I");
        s.fn([](double x) { return 0.1 + 0.8 * std::exp(-x * 8); }, 0.02, 0.95);
        s.span(0.02, 0.95, 0.75, "duration");
    });
    picture("dpv1.png", [](sketch& s) {
        s.axes("t", "E");
        std::vector<QPointF> pts;
        double e = 0.1;
        // Seven steps 0.13 wide. Each holds base e for 0.09, pulses 0.18 higher for 0.04, then
        // drops to e + 0.08, which is the next base, so the staircase is continuous. The last step
        // starts at 0.81 and ends at 0.94.
        for (int i = 0; i < 7; ++i) {
            const double x = 0.03 + i * 0.13;
            pts.emplace_back(x, e);
            pts.emplace_back(x + 0.09, e);
            pts.emplace_back(x + 0.09, e + 0.18);
            pts.emplace_back(x + 0.13, e + 0.18);
            pts.emplace_back(x + 0.13, e + 0.08);
            e += 0.08;
        }
        s.curve(pts);
        s.note(0.2, 0.85, "start \u2192 end");
    });
    picture("dpv2.png", [](sketch& s) {
        s.axes("t", "E");
        s.curve({{0.05, 0.2}, {0.5, 0.2}, {0.5, 0.7}, {0.75, 0.7}, {0.75, 0.35}, {0.95, 0.35}});
        s.span(0.05, 0.75, 0.85, "step period");
        s.span(0.5, 0.75, 0.1, "pulse");
    });
    picture("potentio1.png", [](sketch& s) {
        s.axes("t", "E");
        // A damped oscillation of 0.08 around 0.45, on top of a slow rise of 0.1 across the plot.
        s.fn([](double x) { return 0.45 + 0.08 * std::sin(x * 18) * std::exp(-x * 2) + 0.1 * x; }, 0.02, 0.95);
        s.span(0.02, 0.95, 0.85, "duration");
    });
    picture("potentio2.png", [](sketch& s) {
        s.p.setPen(pen(ink, 3));
        s.p.setBrush(QColor(200, 225, 245));
        // Draws in pixel coordinates instead of through at(): a triangle pointing right, with a
        // wire on each side and a G inside.
        s.p.drawPolygon(QPolygonF{{120, 50}, {120, 190}, {250, 120}});
        s.p.drawLine(QPointF(40, 120), QPointF(120, 120));
        s.p.drawLine(QPointF(250, 120), QPointF(330, 120));
        s.p.setFont(sans(30, true));
        s.p.setPen(brand);
        s.p.drawText(QRectF(120, 90, 100, 60), Qt::AlignCenter, "G");
    });
    picture("switch_mode1.png", [](sketch& s) {
        s.axes("t", "");
        for (int i = 0; i < 4; ++i) {
            const double x = 0.03 + i * 0.24;
            const bool current = i % 2 == 0;
            s.p.setPen(Qt::NoPen);
            s.p.setBrush(current ? QColor(200, 225, 245) : QColor(250, 220, 200));
            s.p.drawRect(QRectF(s.at(x, 0.8), s.at(x + 0.2, 0.05)));
            s.note(x + 0.1, 0.45, current ? "I" : "E", current ? brand : accent);
        }
    });
    picture("switch_mode2.png", [](sketch& s) {
        s.axes("t", "");
        s.p.setPen(Qt::NoPen);
        s.p.setBrush(QColor(200, 225, 245));
        s.p.drawRect(QRectF(s.at(0.03, 0.8), s.at(0.38, 0.05)));
        s.p.setBrush(QColor(250, 220, 200));
        s.p.drawRect(QRectF(s.at(0.6, 0.8), s.at(0.95, 0.05)));
        // The delay span exactly fills the gap between the blue block ending at 0.38 and the
        // orange one starting at 0.6.
        s.span(0.38, 0.6, 0.45, "delay");
    });
    picture("g25.png", [](sketch& s) {
        s.p.setPen(pen(brand, 8));
        s.p.setBrush(Qt::NoBrush);
        // The arc starts at 60 degrees and sweeps 300 counter-clockwise, leaving a 60-degree gap
        // at the top right. The arrow head at (215, 55) sits at the arc's start point, about (215,
        // 59).
        s.p.drawArc(QRectF(110, 50, 140, 140), 60 * 16, 300 * 16);
        s.p.setPen(pen(brand, 2));
        s.p.setBrush(brand);
        arrow_head(s.p, {215, 55}, 10, 24);
        s.p.setPen(ink);
        s.p.setFont(sans(34, true));
        s.p.drawText(QRectF(110, 50, 140, 140), Qt::AlignCenter, "\u00d7N");
    });
    picture("figures/cv.png", [](sketch& s) {
        s.axes("t", "E");
        // Two triangle periods between 0.1 and 0.9; the notes mark the upper peak at x 0.25 and
        // the lower turning point at x 0.5.
        s.fn([](double x) { return 0.1 + 0.8 * tri(x, 2); }, 0, 1);
        s.note(0.25, 0.95, "upper");
        s.note(0.5, 0.18, "lower");
    });
    picture("figures/cv_scan_rate.png", [](sketch& s) {
        s.axes("t", "E");
        s.fn([](double x) { return 0.1 + 0.8 * tri(x, 1); }, 0, 1);
        s.note(0.14, 0.6, "dE/dt", accent);
    });
    picture("figures/eis_freq.png", [](sketch& s) {
        s.axes("log f", "");
        s.p.setPen(Qt::NoPen);
        s.p.setBrush(brand);
        // Sixteen dots spaced 0.06 apart, from 0.04 to 0.94.
        for (int i = 0; i < 16; ++i)
            s.p.drawEllipse(s.at(0.04 + i * 0.06, 0.3), 5, 5);
        s.note(0.1, 0.6, "start");
        s.note(0.9, 0.6, "end");
    });
    picture("figures/eis_parameters.png", [](sketch& s) {
        s.axes("t", "E");
        s.curve({{0, 0.45}, {1, 0.45}}, QColor(150, 150, 150), 1.5);
        // Three sine periods around 0.45 with amplitude 0.3. The spans measure DC from the axis up
        // to the centre line, and AC from the centre line to the first crest at x 1/12, near 0.08.
        s.fn([](double x) { return 0.45 + 0.3 * std::sin(x * 6 * M_PI); });
        s.vspan(0.92, 0.0, 0.45, "DC");
        s.vspan(0.08, 0.45, 0.75, "AC");
    });
    picture("figures/eis_wave.png", [](sketch& s) {
        s.axes("t", "E");
        s.curve({{0, 0.5}, {1, 0.5}}, QColor(150, 150, 150), 1.5);
        // Two periods, so the first crest is at x 0.125, which is where the amplitude span is
        // drawn.
        s.fn([](double x) { return 0.5 + 0.35 * std::sin(x * 4 * M_PI); });
        s.vspan(0.125, 0.5, 0.85, "amplitude");
    });
    picture("figures/quiet_time.png", [](sketch& s) {
        s.axes("t", "E");
        s.curve({{0, 0.5}, {0.4, 0.5}});
        // The sine starts at phase 0 at x 0.4, so it joins the flat segment at 0.5 without a jump.
        s.fn([](double x) { return 0.5 + 0.3 * std::sin((x - 0.4) * 5 * M_PI); }, 0.4, 1);
        s.span(0, 0.4, 0.85, "quiet time");
    });
}

// ---- cell switch pictures ------------------------------------------------------

void cell(QPainter& p, bool on)
{
    // beaker with two electrodes
    p.setPen(pen(ink, 3));
    p.setBrush(QColor(200, 225, 245));
    p.drawRect(QRectF(200, 120, 120, 100));
    p.setBrush(QColor(120, 135, 150));
    // The electrodes are 14 wide at x 225 and 281, so their centres, 232 and 288, are where the
    // wires drop onto their tops at y 80.
    p.drawRect(QRectF(225, 80, 14, 110));
    p.drawRect(QRectF(281, 80, 14, 110));
    // instrument box
    p.setBrush(Qt::white);
    p.drawRect(QRectF(20, 40, 100, 70));
    p.setFont(sans(18, true));
    p.drawText(QRectF(20, 40, 100, 70), Qt::AlignCenter, "VQX");
    // wires with a switch
    p.setBrush(Qt::NoBrush);
    // The upper wire is broken between contacts at x 150 and 190; the lever drawn below decides
    // whether that gap is closed.
    p.drawPolyline(QPolygonF{{120, 60}, {150, 60}});
    p.drawPolyline(QPolygonF{{190, 60}, {232, 60}, {232, 80}});
    p.drawPolyline(QPolygonF{{120, 90}, {288, 90}, {288, 80}});
    p.setBrush(ink);
    p.drawEllipse(QPointF(150, 60), 4, 4);
    p.drawEllipse(QPointF(190, 60), 4, 4);
    // Closed: a green bar joins both contacts. Open: an accent-coloured lever rises from the left
    // contact toward (184, 34). The caption uses the same pen colour.
    p.setPen(pen(on ? good : accent, 4));
    if (on)
        p.drawLine(QPointF(150, 60), QPointF(190, 60));
    else
        p.drawLine(QPointF(150, 60), QPointF(184, 34));
    p.setFont(sans(20, true));
    p.drawText(QRectF(20, 150, 160, 40), Qt::AlignCenter, on ? "cell on" : "cell off");
}

// ---- circuit diagrams ------------------------------------------------------------

struct element {
    // A leaf is one symbol named by part; series and parallel nodes ignore part and label and
    // combine their parts.
    enum kind { leaf, series, parallel } k;
    QString part;   // R, C, Q, W
    QString label;  // text under the symbol
    // Shared pointers let one subtree appear in several trees; painting only reads the nodes.
    std::vector<std::shared_ptr<element>> parts;

    // Layout units before circuit() scales the picture: a leaf is 70 x 52, parallel branches are 8
    // apart, and each parallel node adds a 12-wide lead on both sides.
    static constexpr double unit_w = 70, unit_h = 52, gap = 8, lead = 12;

    // Width, and the extent above and below the wire line through the terminals.
    struct extent {
        double w, above, below;
        double h() const { return above + below; }
    };
    // Series sums the widths and keeps the largest extent above and below the wire. Parallel keeps
    // the first branch on the wire, stacks each later one below by the gap plus its full height,
    // then adds both leads. For par(R2, C1): the first branch gives {70, 26, 26}, below becomes 26
    // + 8 + 52 = 86, and the width is 70 + 24 = 94. An empty series has zero size.
    extent size() const
    {
        if (k == leaf)
            return {unit_w, unit_h / 2, unit_h / 2};
        extent r{0, 0, 0};
        for (const auto& e : parts) {
            const extent s = e->size();
            if (k == series) {
                r.w += s.w;
                r.above = std::max(r.above, s.above);
                r.below = std::max(r.below, s.below);
            } else if (&e == &parts.front()) {
                r = {s.w, s.above, s.below};
            } else {
                r.w = std::max(r.w, s.w);
                r.below += gap + s.h();
            }
        }
        if (k == parallel)
            r.w += 2 * lead;
        return r;
    }

    // Draws with its left terminal at (x, y) (y = wire height); returns the right terminal x.
    double paint(QPainter& p, double x, double y) const
    {
        // paint must lay out exactly as size() measured, because circuit() centres and scales the
        // picture from size() before painting.
        const extent s = size();
        if (k == leaf) {
            paint_leaf(p, x, y);
            return x + s.w;
        }
        if (k == series) {
            // Each child starts at the terminal x that the previous child returned.
            for (const auto& e : parts)
                x = e->paint(p, x, y);
            return x;
        }
        // parallel: branches stacked downwards, the first one on the wire line
        double by = y;
        double last_y = y;
        const double right = x + s.w;
        for (const auto& e : parts) {
            const extent es = e->size();
            // Each later branch is lowered by its own extent above, after the previous branch's
            // below plus gap, which matches the sum in size(). A shorter branch gets a wire from
            // its end out to the right lead, so every branch meets the rails.
            if (&e != &parts.front())
                by += es.above;
            const double end = e->paint(p, x + lead, by);
            // A child leaf leaves the pen in the label colour, so the wire pen is set again before
            // the connecting lines.
            p.setPen(pen(ink, 2.5));
            p.drawLine(QPointF(end, by), QPointF(right - lead, by));
            p.drawLine(QPointF(x, by), QPointF(x + lead, by));
            p.drawLine(QPointF(right - lead, by), QPointF(right, by));
            last_y = by;
            by += es.below + gap;
        }
        // Vertical rails from the wire line down to the last branch join the branches on both
        // sides; the dots mark the two junctions on the main wire.
        p.drawLine(QPointF(x, y), QPointF(x, last_y));
        p.drawLine(QPointF(right, y), QPointF(right, last_y));
        p.setBrush(ink);
        p.drawEllipse(QPointF(x, y), 3, 3);
        p.drawEllipse(QPointF(right, y), 3, 3);
        return right;
    }

    void paint_leaf(QPainter& p, double x, double y) const
    {
        p.setPen(pen(ink, 2.5));
        p.setBrush(Qt::NoBrush);
        // Every symbol is centred at cx and padded with wire to the full 70-unit width, so the x +
        // unit_w that paint returns meets the next element's wire.
        const double cx = x + unit_w / 2;
        // R and W share the 40 x 16 box; W is filled orange and lettered.
        if (part == "R" || part == "W") {
            p.drawLine(QPointF(x, y), QPointF(cx - 20, y));
            p.drawLine(QPointF(cx + 20, y), QPointF(x + unit_w, y));
            p.setBrush(part == "W" ? QColor(250, 220, 200) : Qt::white);
            p.drawRect(QRectF(cx - 20, y - 8, 40, 16));
            if (part == "W") {
                p.setFont(sans(12, true));
                p.drawText(QRectF(cx - 20, y - 8, 40, 16), Qt::AlignCenter, "W");
            }
        } else if (part == "C") {
            p.drawLine(QPointF(x, y), QPointF(cx - 5, y));
            p.drawLine(QPointF(cx + 5, y), QPointF(x + unit_w, y));
            p.drawLine(QPointF(cx - 5, y - 13), QPointF(cx - 5, y + 13));
            p.drawLine(QPointF(cx + 5, y - 13), QPointF(cx + 5, y + 13));
        } else {  // constant-phase element: tilted plates
            // Any part string other than R, W and C, such as Q, reaches this branch.
            p.drawLine(QPointF(x, y), QPointF(cx - 5, y));
            p.drawLine(QPointF(cx + 5, y), QPointF(x + unit_w, y));
            p.drawPolyline(QPolygonF{{cx - 1, y - 13}, {cx - 9, y}, {cx - 1, y + 13}});
            p.drawPolyline(QPolygonF{{cx + 9, y - 13}, {cx + 1, y}, {cx + 9, y + 13}});
        }
        p.setPen(brand);
        p.setFont(sans(13, true));
        // The label sits below the wire, from y + 8 to y + 26, inside the leaf's lower half of 26.
        p.drawText(QRectF(x, y + 8, unit_w, 18), Qt::AlignCenter, label);
    }
};

using el = std::shared_ptr<element>;
el part(const QString& kind, const QString& label)
{
    // Builds the node by aggregate initialisation in field order: kind, part, label, parts. A leaf
    // carries no children.
    return std::make_shared<element>(element{element::leaf, kind, label, {}});
}
// ser and par take their children by value and move them into the node; part and label stay empty.
el ser(std::vector<el> v) { return std::make_shared<element>(element{element::series, {}, {}, std::move(v)}); }
el par(std::vector<el> v) { return std::make_shared<element>(element{element::parallel, {}, {}, std::move(v)}); }

void circuit(const QString& rel, const el& c, int w, int h)
{
    draw(rel, w, h, true, [&](QPainter& p) {
        const element::extent s = c->size();
        const double lead = 16;
        // Fits the tree plus two outer leads of 16 into the image, with 4 pixels of margin per
        // side and 12 extra units of height. For Randles, size is 164 wide and 112 high, giving
        // min(294 / 196, 174 / 124) = min(1.5, 1.40), so the height sets the scale.
        const double scale = std::min((w - 8) / (s.w + 2 * lead), (h - 8) / (s.h() + 12));
        // The origin moves to the image centre before scaling, so the layout below is centred
        // around (0, 0).
        p.translate(w / 2.0, h / 2.0);
        p.scale(scale, scale);
        const double x0 = -(s.w + 2 * lead) / 2;
        // Places the wire so the tree's box runs from -h/2 to +h/2; for Randles, above is 26 and
        // the height is 112, so y is -30.
        const double y = -s.h() / 2 + s.above;
        p.setPen(pen(ink, 2.5));
        p.drawLine(QPointF(x0, y), QPointF(x0 + lead, y));
        const double end = c->paint(p, x0 + lead, y);
        // The pen is reset because the tree's last leaf leaves the label pen active.
        p.setPen(pen(ink, 2.5));
        p.drawLine(QPointF(end, y), QPointF(end + lead, y));
        p.setBrush(Qt::white);
        // Open circles mark the two outer terminals.
        p.drawEllipse(QPointF(x0, y), 4, 4);
        p.drawEllipse(QPointF(end + lead, y), 4, 4);
    });
}

void make_circuits()
{
    const int w = 302, h = 182;  // twice the largest preview (151 x 91)
    circuit("figures/resistor.png", part("R", "R1"), w, h);
    circuit("figures/capacitor.png", part("C", "C1"), w, h);
    circuit("figures/rc.png", par({part("R", "R1"), part("C", "C1")}), w, h);
    circuit("figures/randles.png", ser({part("R", "R1"), par({part("R", "R2"), part("C", "C1")})}), w, h);
    circuit("figures/rq.png", par({part("R", "R1"), part("Q", "Q1")}), w, h);
    // rwq and rwc are each drawn under two file names; reusing a tree works because paint only
    // reads nodes. rwq is 234 wide, so its scale is set by the width: 294 / 266, about 1.11.
    const auto rwq = ser({part("R", "R1"), par({ser({part("R", "R2"), part("W", "W1")}), part("Q", "Q1")})});
    const auto rwc = ser({part("R", "R1"), par({ser({part("R", "R2"), part("W", "W1")}), part("C", "C1")})});
    circuit("figures/randles_warburg_cpe.png", rwq, w, h);
    circuit("figures/randles_warburg.png", rwc, w, h);
    circuit("figures/randl.png", rwq, w, h);
    circuit("figures/rand2.png", rwc, w, h);
}

void write_qrc()
{
    // Sorting makes the order in resources.qrc depend only on the file names, not on drawing
    // order.
    written.sort();
    QFile f(out_dir + "/resources.qrc");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        qFatal("cannot write resources.qrc");
    QTextStream t(&f);
    // The paths are relative to the qrc file, which sits in out_dir beside the images, and all of
    // them share one prefix.
    t << "<RCC>\n    <qresource prefix=\"/new/prefix1\">\n";
    for (const QString& rel : written)
        t << "        <file>" << rel.toHtmlEscaped() << "</file>\n";
    t << "    </qresource>\n</RCC>\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // The GUI application must exist before fonts and text painting are used.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        qWarning("usage: make_images <resources folder>");
        // A wrong argument count exits with status 2 before anything is drawn or written.
        return 2;
    }
    // Decodes the argument with the local 8-bit encoding. This must happen before any draw,
    // because save builds every path from out_dir.
    out_dir = QString::fromLocal8Bit(argv[1]);
    make_icons();
    make_logos();
    make_technique_pictures();
    draw("figures/celloff.png", 360, 240, true, [](QPainter& p) { cell(p, false); });
    draw("figures/cellon.png", 360, 240, true, [](QPainter& p) { cell(p, true); });
    make_circuits();
    write_qrc();
    return 0;
}
