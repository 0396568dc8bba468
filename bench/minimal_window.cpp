// The floor for the start-up benchmark: a Qt Widgets program with one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("minimal");
    w.resize(599, 343);
    w.show();
    return app.exec();
}
