// zarq_empty_window: the baseline of the desktop program's memory, an empty Qt Widgets window
// with one label of Chinese text (so the same CJK font is loaded), shown until it is ended.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("TERVAN 蓝杉果动态域名客户端"));
    label.show();
    return app.exec();
}
