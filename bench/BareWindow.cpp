// The toolkit's floor for start-up and memory: a Qt program that shows one
// empty main window of the program's frame size and runs its loop. With the
// argument "text" the window shows one line of text, so that the share of
// the toolkit's font system in a program's start-up can be told apart.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(402, 404);
    if (argc > 1 && std::strcmp(argv[1], "text") == 0) {
        window.setCentralWidget(new QLabel(QStringLiteral("Vlm7203 Sfp")));
    }
    window.show();
    return QApplication::exec();
}
