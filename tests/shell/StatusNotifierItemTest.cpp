// The program's own StatusNotifierItem as a host reads it, without a bus: the properties it
// serves and what the host's calls turn into.
#include "shell/StatusNotifierItem.h"

#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zarq;

namespace {

// Builds an opaque square of one colour, so every pixel of the served image is the same and its
// first and last four bytes stand for all of it.
QPixmap filled(int size, QRgb colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return QPixmap::fromImage(image);
}

TEST(StatusNotifierItem, ServesTheIconsSizesAsArgbInNetworkOrder) {
    QIcon icon;
    icon.addPixmap(filled(16, qRgba(0x11, 0x22, 0x33, 0xff)));
    icon.addPixmap(filled(32, qRgba(0x44, 0x55, 0x66, 0xff)));
    icon.addPixmap(filled(128, qRgba(0x77, 0x88, 0x99, 0xff)));
    StatusNotifierItem item;
    QSignalSpy newIcon(&item, &StatusNotifierItem::NewIcon);
    item.setIcon(icon);
    EXPECT_EQ(newIcon.count(), 1);

    // Of the three sizes added, only 16 and 32 come back; the 128 one is left out of what the host
    // is served.
    const DBusImageList images = item.iconPixmap();
    ASSERT_EQ(images.size(), 2) << "the largest pictures stay at home";
    const struct {
        int size;
        QByteArray pixel;
    } expected[] = {{16, QByteArray("\xff\x11\x22\x33", 4)},
                    {32, QByteArray("\xff\x44\x55\x66", 4)}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(images[i].width, expected[i].size);
        EXPECT_EQ(images[i].height, expected[i].size);
        // Each image holds width times height pixels of four bytes each, so the 16 one has 1024
        // bytes and the 32 one 4096.
        ASSERT_EQ(images[i].pixels.size(), expected[i].size * expected[i].size * 4);
        // The fill qRgba(0x11, 0x22, 0x33, 0xff) is expected as alpha first, then red, green and
        // blue, whatever the byte order of the machine.
        EXPECT_EQ(images[i].pixels.first(4), expected[i].pixel);
        EXPECT_EQ(images[i].pixels.last(4), expected[i].pixel);
    }

    // Setting an equal icon again emits no NewIcon, while a different one does, which brings the
    // count to two.
    item.setIcon(icon);
    EXPECT_EQ(newIcon.count(), 1) << "the same icon again is no news";
    item.setIcon(QIcon(filled(16, qRgba(0, 0, 0, 0xff))));
    EXPECT_EQ(newIcon.count(), 2);
}

TEST(StatusNotifierItem, ANewTooltipIsAnnounced) {
    StatusNotifierItem item;
    QSignalSpy newTip(&item, &StatusNotifierItem::NewToolTip);
    item.setToolTip(QStringLiteral("alice: 192.0.2.1"));
    item.setToolTip(QStringLiteral("alice: 192.0.2.1"));
    EXPECT_EQ(newTip.count(), 1);
    EXPECT_EQ(item.toolTip().title, QStringLiteral("alice: 192.0.2.1"));
    // Clearing the tooltip is a change too, so it is announced and leaves an empty title.
    item.setToolTip(QString());
    EXPECT_EQ(newTip.count(), 2);
    EXPECT_EQ(item.toolTip().title, QString());
}

TEST(StatusNotifierItem, TheHostsCallsComeOutWithTheirPosition) {
    StatusNotifierItem item;
    QList<QPair<QByteArray, QPoint>> calls;
    QObject::connect(&item, &StatusNotifierItem::activated, [&](QPoint p) {
        calls.append({"activated", p});
    });
    QObject::connect(&item, &StatusNotifierItem::secondaryActivated, [&](QPoint p) {
        calls.append({"secondary", p});
    });
    QObject::connect(&item, &StatusNotifierItem::contextMenuRequested, [&](QPoint p) {
        calls.append({"menu", p});
    });
    // Scroll is not connected to any of the three signals here, so the expected list has only
    // three entries and Scroll must emit none of them.
    item.Activate(10, 20);
    item.SecondaryActivate(30, 40);
    item.ContextMenu(50, 60);
    item.Scroll(120, QStringLiteral("vertical"));
    const QList<QPair<QByteArray, QPoint>> expected{
        {"activated", {10, 20}}, {"secondary", {30, 40}}, {"menu", {50, 60}}};
    EXPECT_EQ(calls, expected);
}

} // namespace
