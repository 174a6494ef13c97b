/*
 * Serves icon pixmaps from square PNG files kept sorted by size, decoding the chosen file on every
 * request. bestFor() picks the file for a size. pixmap() reads that file, shrinks it and lets the
 * application style derive the non-normal modes. paint() asks pixmap() for device pixels and
 * centres the result. actualSize() and availableSizes() answer from the list without reading any
 * file.
 */
#include "shell/PngIconEngine.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace zarq {

PngIconEngine::PngIconEngine(QList<File> files) : m_files(std::move(files)) {
    std::sort(m_files.begin(), m_files.end(),
              [](const File& a, const File& b) { return a.size < b.size; });
}

QImage PngIconEngine::readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

const PngIconEngine::File* PngIconEngine::bestFor(const QSize& size) const {
    // The files are square, so the larger side decides: 40x30 with sizes 16 to 128 gives 48, and
    // 200x200 finds none and falls back to 128.
    const int wanted = std::max(size.width(), size.height());
    for (const File& f : m_files) {
        if (f.size >= wanted)
            return &f;
    }
    return m_files.isEmpty() ? nullptr : &m_files.last();
}

QPixmap PngIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
    const File* file = bestFor(size);
    if (!file || size.isEmpty())
        return {};
    QImage image = readPng(file->path);
    if (image.isNull())
        return {};
    // The image is only shrunk, keeping its aspect ratio; a smaller file comes back at its own
    // size.
    if (image.width() > size.width() || image.height() > size.height())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result = QPixmap::fromImage(std::move(image));
    // Disabled and selected looks as the style draws them for any icon.
    if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QStyleOption option;
        option.palette = QApplication::palette();
        result = QApplication::style()->generatedIconPixmap(mode, result, &option);
    }
    return result;
}

void PngIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                          QIcon::State state) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap pm = pixmap(rect.size() * ratio, mode, state);
    if (pm.isNull())
        return;
    // A 24x24 rect at ratio 2 asks for 48x48 and draws it back into a centred 24x24 box.
    QRect target(QPoint(), pm.size() / ratio);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, pm);
}

QSize PngIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    const File* file = bestFor(size);
    if (!file)
        return {};
    return QSize(file->size, file->size)
        .scaled(size.boundedTo(QSize(file->size, file->size)), Qt::KeepAspectRatio);
}

QList<QSize> PngIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> sizes;
    for (const File& f : m_files)
        sizes.append(QSize(f.size, f.size));
    return sizes;
}

QIconEngine* PngIconEngine::clone() const {
    return new PngIconEngine(m_files);
}

QString PngIconEngine::key() const {
    return QStringLiteral("ZarqPngIconEngine");
}

bool PngIconEngine::isNull() {
    return m_files.isEmpty();
}

} // namespace zarq
