// Writes the program icon in the sizes of the desktop's icon theme:
//   scale_icon <icon.png> <out-folder> <size>...
// gives <out-folder>/<size>x<size>/apps/plenk.png for each size.
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

// Loads the source once and scales every size from it, so no loss builds up between sizes; the
// first failure ends the run with 2 for bad arguments or 1 for file trouble, keeping icons already
// written.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: scale_icon <icon.png> <out-folder> <size>...\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "scale_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi gives 0 for text that doesn't start with a number, so this rejects it too.
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "scale_icon: bad size %s\n", argv[i]);
            return 2;
        }
        // The second arg fills both %2 marks: out and 48 give out/48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "scale_icon: cannot create %s\n", qPrintable(folder));
            return 1;
        }
        // Proportions are kept, so a 200x100 source at size 48 becomes 48x24.
        const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!scaled.save(folder + QStringLiteral("/plenk.png"), "PNG")) {
            std::fprintf(stderr, "scale_icon: cannot write %s/plenk.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
