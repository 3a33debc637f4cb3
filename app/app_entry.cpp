// The app library's C entry, resolved by the host launcher.
#include <QtWidgets/QApplication>

extern "C" __attribute__((visibility("default"))) int orbelin_app_main(int argc, char** argv) {
    QApplication application(argc, argv);
    return application.exec();
}
