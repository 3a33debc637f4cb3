/*
 * Builds the Devices section from the sessions provider and hands its clicks to a DevicesSection,
 * which decides what may be signed out and carries it out. rebuild() discards the old widgets and
 * makes new ones; it runs from the constructor, on show, on a language change, and when the
 * provider or the logic reports a change. ensureLogic() comes first in each pass and supplies the
 * hooks through which the logic opens dialogs, shows snacks, refreshes the list and signs out. The
 * sign-out coroutines run in tasks_.
 */
#include "features/auth/widgets/devices_section_view.h"

#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/service_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/sessions/devices_section.h"
#include "features/auth/sessions/session_labels.h"
#include "features/auth/sessions/sessions_providers.h"
#include "features/auth/widgets/legal_notice.h"
#include "ui/navigation/navigator.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/settings_blocks.h"
#include "ui/widgets/state_views.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QVBoxLayout>

namespace orbelin::auth {

namespace {

// The switch has no default, so a compiler can warn when a kind is added. Desktop, and a value
// outside the enum, end at the return below.
ui::Icon iconOf(core::SessionKind kind) {
    switch (kind) {
        case core::SessionKind::phone:
            return ui::Icon::smartphone;
        case core::SessionKind::web:
            return ui::Icon::globe;
        case core::SessionKind::desktop:
            break;
    }
    return ui::Icon::computer;
}

// Makes a new object of the same language, with English standing for everything that is not
// Mongolian. A third language would need a branch here and a finer comparison in ensureLogic(),
// which only asks whether both sides are Mongolian.
std::unique_ptr<core::AppLocalizations> copyOf(const core::AppLocalizations& texts) {
    if (core::isMongolian(texts)) {
        return std::make_unique<core::MongolianTexts>();
    }
    return std::make_unique<core::EnglishTexts>();
}

}  // namespace

DevicesSectionView::DevicesSectionView(core::ServiceContainer& container, ui::Navigator* navigator,
                                       QWidget* parent)
    : QWidget(parent)
    , ref_(container, [this] { rebuild(); })
    , clock_(ref_.read(core::clockProvider))
    , navigator_(navigator)
    , tasks_(QStringLiteral("devicesSection"), &lcAuth) {
    setObjectName(QStringLiteral("devicesSection"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    rebuild();
}

DevicesSectionView::~DevicesSectionView() {
    QObject::disconnect(textsConnection_);
}

void DevicesSectionView::showEvent(QShowEvent* event) {
    // The scope is looked up from this widget, which may not have its final parent during
    // construction, so connecting waits for the first show. Testing the connection keeps repeated
    // shows from adding a second one, which would rebuild twice for each language change.
    if (!textsConnection_) {
        if (auto* scope = ui::UiScope::of(this)) {
            textsConnection_ =
                connect(scope, &ui::UiScope::textsChanged, this, &DevicesSectionView::rebuild);
        }
    }
    // Every show rebuilds, which also brings the time-dependent subtitles up to date.
    rebuild();
    QWidget::showEvent(event);
}

void DevicesSectionView::ensureLogic() {
    const auto& texts = ui::textsOf(this);
    // Keeps the present logic while it is busy or its language still fits. Replacing logic_
    // destroys the old object, which must not happen under a running sign-out. If the language
    // changes from English to Mongolian meanwhile, the rows are redrawn in Mongolian but the
    // confirm dialog stays English until a rebuild() finds the logic idle.
    if (logic_ &&
        (logic_->isBusy() || core::isMongolian(texts) == core::isMongolian(*logicTexts_))) {
        return;
    }
    // The section keeps its own language object: the scope may replace its own.
    logicTexts_ = copyOf(texts);
    DevicesSection::Hooks hooks;
    // Reads logicTexts_ when the dialog opens, so its buttons are in the language the logic was
    // built with. The dialog's own task is passed on, and its bool is the answer.
    hooks.confirm = [this](QString title, QString text) -> QCoro::Task<bool> {
        const DevicesTexts t(*logicTexts_);
        return ui::confirmDialog(this, {title, text, t.cancelButton(), t.signOutButton(),
                                        QStringLiteral("devicesConfirm"), true});
    };
    hooks.showSnack = [this](QString text) {
        ui::showAppSnack(this, text);
    };
    hooks.showErrorSnack = [this](QString text) {
        ui::showAppSnack(this, text, {}, {}, true);
    };
    hooks.refreshSessions = [this] {
        ref_.invalidate(sessionsProvider);
    };
    hooks.signOut = [this] {
        return ref_.read(authControllerProvider)->signOut();
    };
    const bool isPhone = *ref_.read(deviceKindProvider) == core::SessionKind::phone;
    logic_ = std::make_unique<DevicesSection>(*ref_.read(sessionsApiProvider), isPhone,
                                              *logicTexts_, std::move(hooks));
    // The logic is the sender, so this connection ends with it and a replaced logic can't trigger
    // a rebuild.
    connect(logic_.get(), &DevicesSection::changed, this, &DevicesSectionView::rebuild);
}

void DevicesSectionView::clear() {
    // takeAt() gives up the item without deleting it or its widget, so both are dealt with here;
    // spacing items have no widget. The widget is deleted later because a rebuild can start from a
    // click on a button inside it, and it is hidden at once so that it doesn't show beside its
    // successor in the meantime.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void DevicesSectionView::rebuild() {
    // Has to precede sessionsContent(), which uses logic_ without a null check.
    ensureLogic();
    clear();
    const DevicesTexts t(ui::textsOf(this));
    // Watching before the branches keeps the view subscribed in the loading and failed states too,
    // which return early.
    const auto sessions = ref_.watch(sessionsProvider);
    const SessionsState& state = sessions->state();
    if (std::holds_alternative<SessionsLoading>(state)) {
        column_->addSpacing(32);
        column_->addWidget(new Spinner(32, this), 0, Qt::AlignHCenter);
        column_->addSpacing(32);
        return;
    }
    if (const auto* failed = std::get_if<SessionsFailed>(&state)) {
        auto* retry = new ui::TonalButton(t.tryAgainButton());
        retry->setObjectName(QStringLiteral("devicesRetry"));
        // Retry only invalidates the provider; the view changes when the provider's new state
        // arrives through rebuild().
        connect(retry, &QPushButton::clicked, this, [this] { ref_.invalidate(sessionsProvider); });
        auto* empty = new ui::EmptyStateView(ui::Icon::devices, t.listFailure(failed->error), {},
                                             retry, this);
        empty->setObjectName(QStringLiteral("devicesFailure"));
        column_->addWidget(empty);
        return;
    }
    column_->addWidget(sessionsContent());
}

QWidget* DevicesSectionView::sessionsContent() {
    const auto& texts = ui::textsOf(this);
    const DevicesTexts t(texts);
    // std::get throws for any other alternative, so this method may be called only after rebuild()
    // has ruled out loading and failure. A plain read is enough, because rebuild() has already
    // watched the provider.
    const auto& loaded = std::get<SessionsLoaded>(ref_.read(sessionsProvider)->state());
    const std::vector<SessionInfo> sessions = DevicesSection::ordered(loaded.sessions);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Taken once for this build. The buttons made below follow a later change only through another
    // rebuild().
    const bool busy = logic_->isBusy();
    const QString link = QStringLiteral("/home/me/link");
    // The row needs the logic's consent, a navigator and a registered scanner screen; if one is
    // missing, the whole section is left out.
    if (logic_->showsLinkSection() && navigator_ && navigator_->hasScreen(link)) {
        ui::SettingsRow::Parts parts;
        parts.icon = ui::Icon::qrCodeScanner;
        parts.title = t.linkComputerTitle();
        parts.subtitle = t.linkComputerSubtitle();
        parts.tappable = true;
        auto* row = new ui::SettingsRow(parts);
        row->setObjectName(QStringLiteral("devicesLink"));
        connect(row, &ui::TapArea::tapped, this, [this, link] {
            if (navigator_) {
                navigator_->push(link);
            }
        });
        column->addWidget(new ui::RowSection(t.linkComputerTitle(), {row}, content));
    }
    std::vector<QWidget*> rows;
    // One reading of the clock serves all rows, so their subtitles are measured from the same
    // moment.
    const core::Timestamp now = clock_->now();
    for (const SessionInfo& session : sessions) {
        ui::SettingsRow::Parts parts;
        parts.icon = iconOf(session.kind);
        parts.title = session.name;
        parts.subtitle = sessionSubtitle(texts, session, now);
        if (logic_->showsSignOutButton(session)) {
            auto* signOut = new ui::KitButton(ui::KitButton::Kind::text, t.signOutButton());
            signOut->setObjectName(QStringLiteral("deviceSignOut-") + session.id);
            signOut->setEnabled(!busy);
            // The session is captured by copy, because the sorted list is local and gone by the
            // time of a click.
            connect(signOut, &QPushButton::clicked, this, [this, session] {
                // Only the chosen branch creates a task: a phone signs out the session of the
                // clicked row, any other device goes through signOutThisComputer().
                tasks_.start(QStringLiteral("device sign-out"),
                             logic_->isPhone() ? logic_->signOutSession(session)
                                               : logic_->signOutThisComputer(session));
            });
            parts.trailing = signOut;
        }
        auto* row = new ui::SettingsRow(parts);
        // The id makes the names unique per row: a session with id a1 gets device-a1 for the row
        // and deviceSignOut-a1 for its button.
        row->setObjectName(QStringLiteral("device-") + session.id);
        rows.push_back(row);
    }
    auto* devices = new ui::RowSection(t.devicesHeading(), rows, content);
    devices->setObjectName(QStringLiteral("devicesList"));
    column->addWidget(devices);
    // Asks the logic with the whole list, since whether the row appears may depend on the sessions
    // present.
    if (logic_->showsSignOutAll(sessions)) {
        ui::SettingsRow::Parts parts;
        parts.icon = ui::Icon::logout;
        parts.title = t.signOutAllTitle();
        parts.tappable = true;
        parts.destructive = true;
        auto* row = new ui::SettingsRow(parts);
        row->setObjectName(QStringLiteral("devicesSignOutAll"));
        row->setEnabled(!busy);
        connect(row, &ui::TapArea::tapped, this, [this] {
            tasks_.start(QStringLiteral("sign out all computers"), logic_->signOutAllComputers());
        });
        column->addSpacing(22);
        column->addWidget(new ui::RowSection(t.signOutAllTitle(), {row}, content));
    }
    return content;
}

}  // namespace orbelin::auth
