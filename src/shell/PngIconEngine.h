#pragma once

#include <QIconEngine>
#include <QList>
#include <QString>

namespace zarq {

// An icon drawn from PNG files of given square sizes, each read when a size is asked for and
// not kept. For the window and tray icons: they are asked for a few times (when the window is
// made, when the tray draws), and the standard icon would keep every size decoded for the
// whole run (about 100 KiB for 16 to 128 pixels, 360 KiB with 256).
class PngIconEngine : public QIconEngine {
public:
    struct File {
        int size; // width and height in pixels
        QString path;
    };
    explicit PngIconEngine(QList<File> files);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

    // Reads one of our PNG files as PNG only: left to guess the format, Qt loads every image
    // format plugin of the machine (JPEG, GIF, ICO and their libraries) to ask each one, and
    // they stay loaded. A null image when the file is missing or broken.
    static QImage readPng(const QString& path);

private:
    // The smallest file at least `size` large, else the largest; null without files.
    const File* bestFor(const QSize& size) const;

    QList<File> m_files; // by size, smallest first
};

} // namespace zarq
