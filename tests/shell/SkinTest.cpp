#include "shell/Skin.h"
#include "shell/PngIconEngine.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

using namespace zarq;

TEST(Skin, ShipsItsStyleSheetAndPictures) {
    EXPECT_TRUE(Skin::styleSheet().contains("QPushButton"));
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        const QPixmap p(Skin::applicationIconPath(size));
        EXPECT_EQ(p.size(), QSize(size, size)) << size;
    }
    EXPECT_EQ(Skin::pixmap(Skin::Picture::DomainPage, 64).size(), QSize(64, 64));
    EXPECT_EQ(Skin::pixmap(Skin::Picture::NetworkPage, 64).size(), QSize(64, 64));
    EXPECT_FALSE(Skin::pixmap(Skin::Picture::Error, 32).isNull());
    EXPECT_FALSE(Skin::trayIcon().isNull());
}

TEST(Skin, ApplyGivesTheApplicationItsLookAndIcon) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    Skin::apply(*app);
    EXPECT_EQ(app->styleSheet(), Skin::styleSheet());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    app->setStyleSheet(QString());
}

TEST(Skin, TheTrayIconSharesTheAppliedWindowIcon) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QIcon before = QApplication::windowIcon();
    Skin::apply(*app);
    EXPECT_EQ(Skin::trayIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    EXPECT_EQ(Skin::trayIcon().availableSizes().size(), 7);
    app->setWindowIcon(before);
    app->setStyleSheet(QString());
}

// Our pictures are PNGs read by name: guessing their format would load every image format
// plugin of the machine (and libjpeg) into the program for good.
TEST(Skin, LoadingThePicturesLoadsNoImageFormatPlugin) {
    const auto mapsPlugins = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
    };
    ASSERT_FALSE(mapsPlugins());
    EXPECT_FALSE(Skin::applicationIcon().pixmap(QSize(32, 32)).isNull());
    EXPECT_FALSE(Skin::pixmap(Skin::Picture::Error, 64).isNull());
    EXPECT_FALSE(Skin::icon(Skin::Picture::DomainPage).isNull());
    EXPECT_FALSE(mapsPlugins());
}

// The application icon reads the file that fits the size asked for, the next larger one scaled
// down when no file has that size, the largest when none is large enough.
TEST(Skin, TheApplicationIconDrawsEachSizeFromTheFileThatFitsIt) {
    const QIcon icon = Skin::applicationIcon();
    EXPECT_FALSE(icon.isNull());
    for (const auto& [asked, given] : {std::pair{16, 16}, std::pair{20, 20}, std::pair{48, 48},
                                       std::pair{100, 100}, std::pair{512, 128}}) {
        const QPixmap p = icon.pixmap(QSize(asked, asked));
        EXPECT_EQ(p.size(), QSize(given, given)) << asked;
        EXPECT_EQ(icon.actualSize(QSize(asked, asked)), QSize(given, given)) << asked;
        // Each size we ship is drawn from its own file, not from a scaled neighbour.
        if (asked == given && QFile::exists(Skin::applicationIconPath(asked))) {
            const QImage file = QImage(Skin::applicationIconPath(asked));
            EXPECT_EQ(p.toImage().convertToFormat(file.format()), file) << asked;
        }
    }
    EXPECT_FALSE(icon.pixmap(QSize(32, 32), QIcon::Disabled).isNull());
    EXPECT_TRUE(icon.pixmap(QSize(0, 0)).isNull());
}

TEST(Skin, AnIconOfMissingFilesIsEmptyButHarmless) {
    const QIcon icon(new PngIconEngine({{32, QStringLiteral(":/zarq/icons/none.png")}}));
    EXPECT_TRUE(icon.pixmap(QSize(32, 32)).isNull());
    EXPECT_TRUE(QIcon(new PngIconEngine({})).isNull());
}
