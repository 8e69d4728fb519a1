#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto Vavoziri"));
    QApplication::setOrganizationName(QStringLiteral("Velto Vavoziri"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velto Vavoziri"));
    window.resize(800, 650);
    window.show();
    return app.exec();
}
