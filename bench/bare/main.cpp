// SPDX-License-Identifier: MIT
// The start-up baseline: what showing a form costs with nothing but Qt. Loads
// ui/main.ui beside the executable with a plain QUiLoader, gives the application the
// style sheet ui/app.css when there is one (the product's look, which the shell applies
// the same way), shows the form and prints "App exec" on standard error right before
// the event loop, at the same point where the shell prints it.
#include <QApplication>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFile css(QCoreApplication::applicationDirPath() + QStringLiteral("/ui/app.css"));
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/ui/main.ui"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file.fileName()));
        return 1;
    }
    QUiLoader loader;
    QWidget* widget = loader.load(&file);
    if (!widget) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(file.fileName()));
        return 1;
    }
    widget->show();
    std::fprintf(stderr, "App exec\n");
    const int result = app.exec();
    delete widget;
    return result;
}
