// Whether the desktop has an application for a file, asked of GIO over a desktop made in a
// temporary folder: one viewer that takes PDF documents and folders, nothing for pictures.
// The shell then refuses a file nothing takes instead of handing it to xdg-open, which
// would answer yes and open nothing.
#include "platform/adapters/desktop_handlers.h"
#include "platform/adapters/desktop_open_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin::platform;

class TstDesktopHandlers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before anything in this process asks GIO, which reads its folders once.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QDir root(dir_.path());
        for (const char* name : {"data/applications", "system-data", "config", "system-config"}) {
            QVERIFY(root.mkpath(QString::fromLatin1(name)));
        }
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("system-data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("system-config")).toUtf8());
        QFile entry(root.filePath(QStringLiteral("data/applications/test-viewer.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Test viewer\n"
            "Exec=true %f\n"
            "MimeType=application/pdf;inode/directory;\n");
        entry.close();
        // What update-desktop-database writes on install: GIO finds the types' applications
        // through it.
        QFile cache(root.filePath(QStringLiteral("data/applications/mimeinfo.cache")));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write(
            "[MIME Cache]\n"
            "application/pdf=test-viewer.desktop;\n"
            "inode/directory=test-viewer.desktop;\n");
        cache.close();
    }

    void applicationsByType_data() {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("found");
        QTest::newRow("pdf") << QStringLiteral("application/pdf") << true;
        QTest::newRow("folder") << QString::fromLatin1(kFolderMimeType) << true;
        QTest::newRow("picture") << QStringLiteral("image/png") << false;
        QTest::newRow("nothing known") << QStringLiteral("application/x-not-a-type") << false;
    }
    void applicationsByType() {
        QFETCH(QString, mime);
        QFETCH(bool, found);
        QCOMPARE(desktopHasApplicationFor(mime), found);
    }

    // No application for pictures: the shell says so rather than starting a launcher.
    void aFileNothingTakesIsNotOpened() {
        const QString photo = QDir(dir_.path()).filePath(QStringLiteral("photo.png"));
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!makeSystemShell()->openFile(photo));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TstDesktopHandlers)
#include "tst_desktop_handlers.moc"
