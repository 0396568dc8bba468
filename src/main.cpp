#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QString::fromUtf8("Оценка СЗИ"));
    w.resize(599, 323);
    w.show();
    return app.exec();
}
