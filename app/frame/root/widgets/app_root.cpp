#include "frame/root/widgets/app_root.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/app_settings_provider.h"
#include "core/runtime/clock_provider.h"
#include "features/auth/controller/auth_controller.h"
#include "frame/routing/router_providers.h"
#include "frame/routing/widgets/router_view.h"
#include "media/chat_files.h"
#include "platform/platform_providers.h"
#include "ui/theme/theme_providers.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::frame {

namespace {

std::shared_ptr<const core::AppLocalizations> textsFor(const QString& code) {
    if (code == QLatin1String("mn")) {
        return std::make_shared<core::MongolianTexts>();
    }
    return std::make_shared<core::EnglishTexts>();
}

// The one region whose look follows the theme's brightness (the desktop draws no status bar
// of its own; the key is what tests and the title bar read).
class StatusBarStyle final : public QWidget {
public:
    explicit StatusBarStyle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("statusBarStyle"));
    }
};

}  // namespace

AppRoot::AppRoot(std::shared_ptr<core::ServiceContainer> container, ui::AppRegistry registry,
                 QWidget* parent)
    : QWidget(parent), container_(std::move(container)), registry_(std::move(registry)) {
    setObjectName(QStringLiteral("appRoot"));
    setWindowTitle(QStringLiteral("Orbelin"));
    setMinimumSize(360, 480);
    ref_ = std::make_unique<core::ScreenRef>(*container_, [] {});
    keepServicesAlive();

    clock_ = ref_->read(core::clockProvider);
    theme_ = ref_->read(ui::themeControllerProvider);
    settings_ = ref_->read(core::appSettingsProvider);
    language_ = core::activeLanguageCode(settings_->state(), QLocale::system().uiLanguages());
    scope_ = std::make_unique<ui::UiScope>(*theme_, textsFor(language_));
    scope_->attach(this);
    followSettings();

    // From the outside in: the status-bar style region, the overlay hosts, the routed page.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    statusBarStyle_ = new StatusBarStyle(this);
    auto* styleColumn = new QVBoxLayout(statusBarStyle_);
    styleColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(statusBarStyle_);

    router_ = ref_->read(appRouterProvider);
    router_->setScreenCheck([this](const QString& screen) { return registry_.hasScreen(screen); });
    routerView_ = new RouterView(*router_, registry_, *clock_);
    QWidget* page = routerView_;
    for (auto host = registry_.overlays().rbegin(); host != registry_.overlays().rend(); ++host) {
        page = (*host)(page, *router_, *ref_);
    }
    styleColumn->addWidget(page);
    snacks_ = new ui::SnackBarHost(*clock_, this);
    statusBarStyle_->setProperty("darkIcons", !theme_->targetIsDark());
    connect(theme_.get(), &ui::ThemeController::changed, statusBarStyle_,
            [this] { statusBarStyle_->setProperty("darkIcons", !theme_->targetIsDark()); });
}

AppRoot::~AppRoot() {
    // The router may outlive the window (the container is shared).
    router_->setScreenCheck({});
}

void AppRoot::keepServicesAlive() {
    // The features' services (the sign-out cleanup, the chat engine...), made now and kept
    // while the root lives.
    for (const ui::KeptService& keep : registry_.keptServices()) {
        keep(*ref_);
    }
    const auto chatFilesDir = ref_->read(platform::chatFilesDirProvider);
    const auto clock = ref_->read(core::clockProvider);
    tasks_.start(QStringLiteral("chat files pruning"),
                 [chatFilesDir, clock] { return media::pruneChatFiles(*chatFilesDir, *clock); });
}

void AppRoot::followSettings() {
    connect(settings_.get(), &core::AppSettingsNotifier::changed, this, [this] {
        const QString code =
            core::activeLanguageCode(settings_->state(), QLocale::system().uiLanguages());
        if (code != language_) {
            language_ = code;
            scope_->setTexts(textsFor(code));
        }
    });
}

void AppRoot::startRestore() {
    if (restoreStarted_) {
        return;
    }
    restoreStarted_ = true;
    auto controller = ref_->read(auth::authControllerProvider);
    tasks_.start(QStringLiteral("session restore"), [controller] { return controller->restore(); });
}

void AppRoot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::colorsOf(this).background);
    noteFirstFrame();
}

void AppRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opaque pages and overlays cover the whole window, so Qt may never paint the root
    // itself: the first paint of anything in this window is the first frame.
    if (!firstFrame_ && !watchingPaints_) {
        watchingPaints_ = true;
        qApp->installEventFilter(this);
    }
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        noteFirstFrame();
    }
    return QWidget::eventFilter(watched, event);
}

void AppRoot::noteFirstFrame() {
    if (watchingPaints_) {
        watchingPaints_ = false;
        qApp->removeEventFilter(this);
    }
    if (firstFrame_) {
        return;
    }
    firstFrame_ = true;
    // After this frame is on screen, not inside its paint.
    QTimer::singleShot(0, this, [this] {
        Q_EMIT firstFrameDrawn();
        startRestore();
    });
}

void AppRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

}  // namespace orbelin::frame
