#include "frame/routing/widgets/placeholder_screen.h"

#include "frame/routing/screen_titles.h"
#include "ui/navigation/route_args.h"
#include "ui/widgets/headers.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/ui_scope.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace orbelin::frame {

namespace {

QVariantMap argumentsOf(const PageEntry& page) {
    QVariantMap args;
    const QString& screen = page.route->screen;
    if (screen == QLatin1String("ChatRoomScreen") || screen == QLatin1String("GroupInfoScreen")) {
        args.insert(QStringLiteral("roomId"), ui::idOrZero(page.parsed));
    } else if (screen == QLatin1String("PostDetailScreen")) {
        args.insert(QStringLiteral("postId"), ui::idOrZero(page.parsed));
    } else if (screen == QLatin1String("UserProfileScreen") &&
               page.route->path.endsWith(QLatin1String("/user"))) {
        const ui::UserRouteArgs user = ui::userRouteArgs(page.parsed, page.extra);
        args.insert(QStringLiteral("userId"), user.userId ? QVariant(*user.userId) : QVariant());
        args.insert(QStringLiteral("chatRoomId"),
                    user.chatRoomId ? QVariant(*user.chatRoomId) : QVariant());
        args.insert(QStringLiteral("tab"),
                    user.tab ? QVariant(static_cast<int>(*user.tab)) : QVariant());
    } else if (screen == QLatin1String("SettingsScreen")) {
        const auto section = ui::settingsSectionOf(page.route->path, page.parsed);
        args.insert(QStringLiteral("section"), section ? QVariant(*section) : QVariant());
    }
    return args;
}

}  // namespace

PlaceholderScreen::PlaceholderScreen(const PageEntry& page, ui::Navigator& navigator,
                                     QWidget* parent)
    : QWidget(parent)
    , screen_(page.route->screen)
    , location_(page.location)
    , arguments_(argumentsOf(page)) {
    setObjectName(screen_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    QWidget* leading = nullptr;
    if (navigator.canGoBack()) {
        auto* back = new ui::ObIconButton(ui::Icon::arrowBack, QString(),
                                          ui::ObIconButtonVariant::quiet, this);
        back->setObjectName(QStringLiteral("placeholderBack"));
        connect(back, &QAbstractButton::clicked, this, [&navigator] { navigator.pop(); });
        leading = back;
    }
    // The title only: the location is the app's business, not the reader's.
    header_ = new ui::ScreenHeader(QString(), QString(), {}, leading, 0, this);
    column_->addWidget(header_);
    column_->addStretch(1);
    retitle();
}

void PlaceholderScreen::retitle() {
    const core::AppLocalizations& texts = ui::textsOf(this);
    header_->titleLabel()->setText(screenTitle(screen_, texts));
    setAccessibleName(header_->titleLabel()->text());
}

void PlaceholderScreen::showEvent(QShowEvent* event) {
    // The scope is the one of the window this page was put into.
    if (!scope_) {
        scope_ = ui::UiScope::of(this);
        if (scope_) {
            connect(scope_, &ui::UiScope::textsChanged, this, &PlaceholderScreen::retitle);
        }
    }
    retitle();
    QWidget::showEvent(event);
}

void PlaceholderScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::colorsOf(this).background);
}

}  // namespace orbelin::frame
