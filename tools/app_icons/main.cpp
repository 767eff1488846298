// Writes the program's icon in the sizes of the freedesktop "hicolor" icon
// theme, scaled from the program's own image, for the desktop entry and the
// file manager:
//   app-icons SOURCE.png OUTPUT_FOLDER NAME SIZE...
// gives OUTPUT_FOLDER/SIZExSIZE/apps/NAME.png for each size.

#include <QDir>
#include <QImage>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QTextStream err(stderr);
    if (argc < 5) {
        err << "usage: app-icons SOURCE.png OUTPUT_FOLDER NAME SIZE...\n";
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        err << "app-icons: cannot read " << argv[1] << "\n";
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size <= 0) {
            err << "app-icons: no size: " << argv[i] << "\n";
            return 2;
        }
        // Smaller only: a larger icon would be the same picture, blurred.
        if (size > source.width() || size > source.height()) {
            err << "app-icons: " << size << " is larger than the image\n";
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QImage icon = source.convertToFormat(QImage::Format_ARGB32)
                                .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !icon.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) {
            err << "app-icons: cannot write " << dir << "\n";
            return 1;
        }
    }
    return 0;
}
