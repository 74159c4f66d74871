// Writes pictures as their decoded pixels (gui/widgets/DecodedPicture.h), for the desktop program to
// carry the pictures of its first frame in its file instead of decoding them at every start. Run by the
// build:
//
//   olvix-decoded-pictures OUTPUT_FOLDER PICTURE.png...
//
// Each picture is read as the program reads its PNG pictures and written as OUTPUT_FOLDER/<its name
// without .png>. Exits 1, naming the file, when a picture cannot be read or written.

#include "gui/widgets/DecodedPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: olvix-decoded-pictures OUTPUT_FOLDER PICTURE.png...\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage picture = reader.read();
        const QByteArray bytes = DecodedPicture::encode(picture);
        if (bytes.isEmpty()) {
            std::fprintf(stderr, "olvix-decoded-pictures: %s: %s\n", qPrintable(path),
                         picture.isNull() ? qPrintable(reader.errorString()) : "a picture with a colour table");
            return 1;
        }
        QFile file(output.filePath(QFileInfo(path).completeBaseName()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            std::fprintf(stderr, "olvix-decoded-pictures: %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(file.errorString()));
            return 1;
        }
    }
    return 0;
}
