#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QScreen;
class QTimer;

namespace orbelin::calls {

// One screen or window that can be shared.
struct ScreenSource {
    QString id;
    QString name;
    bool isWindow = false;
    std::optional<QByteArray> thumbnail;  // an encoded image, about 320 x 180
};

// The texts of a phone platform's capture notification.
struct ScreenShareNotice {
    QString title;
    QString text;
    QString stop;
    QString channel;
};

// The calls' port to the platform's screen capture. Event loop only.
class ScreenShareService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenShareService() override = default;

    virtual bool isSupported() const = 0;
    virtual bool needsSourcePicker() const = 0;
    // Gets the platform ready to capture; false: refused.
    virtual QCoro::Task<bool> prepare(ScreenShareNotice notice) = 0;
    // Undoes prepare once sharing ended.
    virtual QCoro::Task<void> release() = 0;
    virtual QCoro::Task<std::vector<ScreenSource>> sources() = 0;

Q_SIGNALS:
    // A listed source went away (a closed window, an unplugged screen).
    void sourceClosed(const QString& sourceId);
    // The platform stopped the capture.
    void stopped();
};

// The desktop: the screens, then the X11 windows, chosen in the picker; nothing to prepare
// or release. A listed window that goes away is seen within 2 s.
class DesktopScreenShareService final : public ScreenShareService {
    Q_OBJECT
public:
    explicit DesktopScreenShareService(QObject* parent = nullptr);

    bool isSupported() const override { return true; }
    bool needsSourcePicker() const override { return true; }
    QCoro::Task<bool> prepare(ScreenShareNotice) override { co_return true; }
    QCoro::Task<void> release() override { co_return; }
    QCoro::Task<std::vector<ScreenSource>> sources() override;

private:
    void pollWindows();

    QHash<const QScreen*, QString> listed_;  // the ids of the last listing
    QSet<quint32> listedWindows_;            // listed and not seen closed yet
    QTimer* windowPoll_;
};

}  // namespace orbelin::calls
