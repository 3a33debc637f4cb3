// The desktop's screen sources on a real X server (an Xvfb of one 1024x768 screen; Xvfb
// cannot show Qt two screens, so the choice between screens is the table test's): the
// listed screen id grabs that screen's area, a window's id just that window, and a closed
// window is seen.
#include "features/calls/screen/screen_share_service.h"
#include "features/calls_media/screen_capture_area.h"
#include "support/async_test.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtGui/QRasterWindow>
#include <QtTest/QtTest>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

using namespace orbelin;

namespace {

// The size of one frame the X11 capturer grabs with the given properties.
QSize grabbedSize(const QString& properties) {
    const QByteArray description = (QStringLiteral("ximagesrc use-damage=false num-buffers=1") +
                                    properties + QStringLiteral(" ! appsink name=out"))
                                       .toUtf8();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QSize size;
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        int width = 0;
        int height = 0;
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        size = QSize(width, height);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return size;
}

}  // namespace

class TestCallScreenX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachScreenIdGrabsThatScreen() {
        calls::DesktopScreenShareService service;
        const std::vector<calls::ScreenSource> sources = test::await(service.sources());
        const std::vector<QRect> areas = calls::nativeScreenAreas();
        QVERIFY(!areas.empty());
        for (std::size_t i = 0; i < areas.size(); ++i) {
            const calls::ScreenSource& source = sources.at(i);
            QCOMPARE(source.id, QStringLiteral("screen:%1").arg(i));
            QVERIFY(!source.isWindow);
            QVERIFY(source.thumbnail);
            const std::optional<QString> properties = calls::ximagesrcProperties(source.id, areas);
            QVERIFY(properties);
            QCOMPARE(grabbedSize(*properties), areas[i].size());
        }
        // Beyond the last screen nothing is grabbed; no id is the whole display.
        QVERIFY(!calls::ximagesrcProperties(QStringLiteral("screen:%1").arg(areas.size()), areas));
        QRect display;
        for (const QRect& area : areas) {
            display = display.united(area);
        }
        QCOMPARE(grabbedSize(QString()), display.size());
    }

    // A window of this display is listed after the screens under its title; its id grabs
    // just that window, and closing it fires sourceClosed for its id within about 2 s.
    void aWindowIsListedGrabbedAndSeenClosed() {
        calls::DesktopScreenShareService service;
        auto window = std::make_unique<QRasterWindow>();
        window->setTitle(QStringLiteral("Тэмдэглэл notes"));
        window->setGeometry(40, 30, 300, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString id = QStringLiteral("window:%1").arg(window->winId());
        const std::vector<calls::ScreenSource> sources = test::await(service.sources());
        const auto found = std::find_if(sources.begin(), sources.end(),
                                        [&](const calls::ScreenSource& s) { return s.id == id; });
        QVERIFY2(found != sources.end(), qPrintable(id));
        QVERIFY(found->isWindow);
        QCOMPARE(found->name, QStringLiteral("Тэмдэглэл notes"));
        QVERIFY(!sources.front().isWindow);  // screens first
        const std::optional<QString> properties =
            calls::ximagesrcProperties(id, calls::nativeScreenAreas());
        QVERIFY(properties);
        QCOMPARE(grabbedSize(*properties), QSize(300, 200));

        QStringList closed;
        QObject::connect(&service, &calls::ScreenShareService::sourceClosed,
                         [&](const QString& gone) { closed.append(gone); });
        window.reset();
        QVERIFY(test::pumpUntil([&] { return !closed.isEmpty(); }));
        QCOMPARE(closed, QStringList{id});
    }
};

int main(int argc, char** argv) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        qWarning("Xvfb not installed");
        return 1;
    }
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1024x768x24")});
    if (!server.waitForReadyRead(60000)) {
        qWarning("Xvfb did not start");
        return 1;
    }
    const QByteArray display = server.readLine().trimmed();
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 1;
    {
        QGuiApplication app(argc, argv);
        gst_init(nullptr, nullptr);
        TestCallScreenX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    server.waitForFinished(5000);
    return status;
}

#include "tst_call_screen_x11.moc"
