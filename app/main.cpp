// The desktop app's entry. The shell builds its window on top of this.

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltmark"));
    QApplication::setOrganizationName(QStringLiteral("Veltmark"));
    QApplication::setApplicationVersion(QStringLiteral(VELTMARK_APP_VERSION));
    return QApplication::exec();
}
