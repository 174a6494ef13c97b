#include "shell/Skin.h"
#include "platform/PasswordMask.h"
#include "shell/PngIconEngine.h"
#include "shell/SkinStyle.h"
#include "support/ScopedStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace zarq;

TEST(Skin, ShipsItsPictures) {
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
    const QFont font = QApplication::font();
    const QIcon before = QApplication::windowIcon();
    Skin::apply(*app);
    EXPECT_NE(qobject_cast<SkinStyle*>(QApplication::style()), nullptr);
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    EXPECT_TRUE(app->styleSheet().isEmpty());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // Everything put back: the tests after this one, in whatever order, start as it did.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(font);
    app->setWindowIcon(before);
}

TEST(Skin, TheTrayIconSharesTheAppliedWindowIcon) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QIcon before = QApplication::windowIcon();
    Skin::apply(*app);
    EXPECT_EQ(Skin::trayIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    EXPECT_EQ(Skin::trayIcon().availableSizes().size(), 7);
    app->setWindowIcon(before);
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// Our pictures are PNGs read by name: guessing their format would load every image format
// plugin of the machine (and libjpeg) into the program for good.
TEST(Skin, LoadingThePicturesLoadsNoImageFormatPlugin) {
    // Only a process that has read no picture yet can tell, and other tests of this program may
    // have read one of another format before (their order is not fixed): the check runs in a
    // fresh copy of the program.
    if (!qEnvironmentVariableIsSet("ZARQ_TEST_FRESH_PROCESS")) {
        QProcess fresh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZARQ_TEST_FRESH_PROCESS"), QStringLiteral("1"));
        fresh.setProcessEnvironment(env);
        fresh.setProcessChannelMode(QProcess::MergedChannels);
        fresh.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=Skin.LoadingThePicturesLoadsNoImageFormatPlugin")});
        ASSERT_TRUE(fresh.waitForFinished(60000));
        EXPECT_EQ(fresh.exitCode(), 0) << fresh.readAll().constData();
        return;
    }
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

// The largest difference of one channel between two images of one size, both premultiplied;
// 256 when their sizes differ.
static int largestChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col])),
                                std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return largest;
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
        // Compared as a pixmap holds them, premultiplied, within one unit a channel: the
        // conversion rounds differently by processor (its vector path), and back from
        // premultiplied it would differ by more on the translucent edge.
        if (asked == given && QFile::exists(Skin::applicationIconPath(asked))) {
            const QImage file = QImage(Skin::applicationIconPath(asked));
            EXPECT_LE(largestChannelDifference(p.toImage(), file), 1) << asked;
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

// A password box gets the mask it asks for, round dots when it asks for none.
TEST(SkinStyle, MasksEachPasswordBoxWithItsOwnCharacter) {
    const test::ScopedStyle skin(new SkinStyle);
    for (const auto& [asked, shown] :
         {std::pair{QVariant(), QChar(0x25cf)}, std::pair{QVariant(QChar(u'*')), QChar(u'*')}}) {
        QLineEdit box;
        if (asked.isValid())
            box.setProperty(kPasswordMaskProperty, asked);
        QStyleOptionFrame option;
        option.initFrom(&box);
        EXPECT_EQ(box.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, &box),
                  shown.unicode());
    }
}

// The buttons are the skin's: blue with a white caption, an orange border on the default one,
// grey when disabled; each with room for its caption.
TEST(SkinStyle, DrawsTheButtonsInTheSkinsColours) {
    const test::ScopedStyle skin(new SkinStyle);
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <
               60;
    };
    struct Row {
        const char* what;
        bool isDefault;
        bool enabled;
        QColor border;
        QColor middle;
    } const rows[] = {
        {"plain", false, true, QColor(0x16, 0x4f, 0x91), QColor(0x3c, 0x82, 0xd1)},
        {"default", true, true, QColor(0xff, 0x80, 0x00), QColor(0x3c, 0x82, 0xd1)},
        {"disabled", false, false, QColor(0xa7, 0xb3, 0xbf), QColor(0xc4, 0xcf, 0xdb)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QPushButton button(QStringLiteral("确 定"));
        button.setDefault(row.isDefault);
        button.setEnabled(row.enabled);
        button.resize(button.sizeHint());
        EXPECT_GE(button.sizeHint().width(), button.fontMetrics().horizontalAdvance(button.text()));
        const QImage image = button.grab().toImage();
        const int y = image.height() / 2;
        EXPECT_TRUE(near(image.pixelColor(0, y), row.border))
            << image.pixelColor(0, y).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(4, y), row.middle))
            << image.pixelColor(4, y).name().toStdString();
        // Some pixel of the caption is white on an enabled button.
        bool white = false;
        for (int x = 0; x < image.width() && !white; ++x)
            white = image.pixelColor(x, y).lightness() > 240;
        EXPECT_EQ(white, row.enabled);
    }
    // A drop-down list is not a button: white inside, like the text boxes.
    QComboBox list;
    list.addItem(QStringLiteral("dyn.tervan.com"));
    list.resize(list.sizeHint());
    const QImage image = list.grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(4, 3), Qt::white))
        << image.pixelColor(4, 3).name().toStdString();
}

// A control with the keyboard focus shows it: the skin's buttons (drawn by the skin) and any
// focus frame the style is asked for, without waiting for a key press first.
TEST(SkinStyle, DrawsTheKeyboardFocusOnItsButtons) {
    const test::ScopedStyle skin(new SkinStyle);
    QPushButton button(QStringLiteral("注销"));
    button.resize(button.sizeHint());
    const auto drawn = [&](bool focused) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        option.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (focused)
            option.state |= QStyle::State_HasFocus;
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QApplication::style()->drawControl(QStyle::CE_PushButton, &option, &painter, &button);
        return image;
    };
    const QImage plain = drawn(false);
    const QImage focused = drawn(true);
    // Pixels of the skin's orange appear where the focus is shown (not one of a few rounding
    // units: a frame around the caption).
    int orange = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 3; x < focused.width() - 3; ++x) {
            const QColor c = focused.pixelColor(x, y);
            if (c != plain.pixelColor(x, y) && c.red() > 200 && c.blue() < 80)
                ++orange;
        }
    }
    EXPECT_GT(orange, 10);
}

// A dark desktop colour scheme (Plasma's Breeze Dark, qt6ct's darker palette) changes nothing
// of what the skin draws: the zone box still shows its value and its arrow, dark on white.
TEST(SkinStyle, KeepsItsOwnColoursUnderADarkDesktopPalette) {
    const test::ScopedStyle skin(new SkinStyle);
    QPalette dark(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        dark.setColor(role, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    QPalette polished = dark;
    QApplication::style()->polish(polished);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
        SCOPED_TRACE(int(role));
        EXPECT_LT(polished.color(role).lightness(), 80);
    }
    EXPECT_EQ(polished.color(QPalette::Base), QColor(Qt::white));

    QComboBox zone;
    zone.addItem(QStringLiteral("dyn.tervan.com"));
    zone.setPalette(polished);
    zone.resize(121, zone.sizeHint().height());
    const QImage image = zone.grab().toImage();
    int darkPixels = 0; // the value's letters and the arrow
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x)
            darkPixels += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    }
    EXPECT_GT(darkPixels, 40);
}
