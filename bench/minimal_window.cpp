// The floor for the start-up benchmark: a Qt Widgets window of the main window's size
// with one label and one button, both drawing text.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("minimal");
    w.resize(599, 343);
    QLabel label("Оценка СЗИ", &w);
    label.setGeometry(10, 10, 200, 20);
    QPushButton button("Выход", &w);
    button.setGeometry(512, 306, 82, 35);
    w.show();
    return app.exec();
}
