/*
 * Runs the block and unblock flow behind a widget: a confirmation first when blocking, then the
 * request through BlocksController, then a snack if it fails. confirmBlockDialog() only builds the
 * texts and returns the answer, while setUserBlocked() calls it and carries on. Both are
 * coroutines, so the widget can be destroyed at each await; what the failure path needs from it is
 * read before the request starts.
 */
#include "features/blocks/widgets/set_user_blocked.h"

#include "core/api/error_text.h"
#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/blocks/blocks_controller.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orbelin::blocks {

QCoro::Task<bool> confirmBlockDialog(QWidget* context) {
    const core::AppLocalizations& t = ui::textsOf(context);
    ui::ConfirmDialog::Texts texts;
    texts.title = core::pickText(t, QStringLiteral("Block this person?"),
                                 QStringLiteral("Энэ хүнийг блоклох уу?"));
    texts.text = core::pickText(
        t,
        QStringLiteral("Neither of you will be able to message the other, and they won't find "
                       "you by email. Your old messages stay."),
        QStringLiteral("Та хоёр бие биедээ мессеж бичих боломжгүй болж, тэр таныг имэйлээр "
                       "хайж олохгүй. Хуучин мессежүүд хэвээр үлдэнэ."));
    texts.cancel = core::pickText(t, QStringLiteral("Cancel"), QStringLiteral("Болих"));
    texts.confirm = core::pickText(t, QStringLiteral("Block"), QStringLiteral("Блоклох"));
    texts.confirmKey = QStringLiteral("confirmBlock");
    texts.destructive = true;
    auto ask = ui::confirmDialog(context, texts);
    const bool yes = co_await std::move(ask);
    co_return yes;
}

QCoro::Task<bool> setUserBlocked(QWidget* context, core::ServiceContainer& container, qint64 userId,
                                 bool block, core::CancelTokenPtr cancel) {
    // Taken before the first await, because the raw context pointer would not show that the widget
    // was destroyed while the dialog was open.
    QPointer<QWidget> screen = context;
    if (block) {
        auto ask = confirmBlockDialog(context);
        const bool yes = co_await std::move(ask);
        if (!yes) {
            co_return false;
        }
    }
    // An unblock gets here without having waited; a block gets here after the dialog, when the
    // screen may have closed. A confirmed block is then dropped without a request.
    if (!screen) {
        co_return false;
    }
    // The language and the snack host now: the screen may be gone when the answer comes.
    const bool mongolian = core::isMongolian(ui::textsOf(screen));
    QPointer<ui::SnackBarHost> snacks = ui::SnackBarHost::of(screen);
    // Lives in the coroutine's frame, so it stays alive until the awaited request has finished.
    BlocksController controller(container);
    try {
        auto change =
            block ? controller.blockUser(userId, cancel) : controller.unblockUser(userId, cancel);
        co_await std::move(change);
        co_return true;
    } catch (const std::exception& e) {
        core::logFailure(
            lcChats,
            block ? QStringLiteral("user not blocked") : QStringLiteral("user not unblocked"), e);
        const std::optional<QString> text = mongolian ? core::errorText(core::MongolianTexts(), e)
                                                      : core::errorText(core::EnglishTexts(), e);
        // No snack appears when errorText() gives no text for the error or when the host has gone;
        // the result is false either way.
        if (text && snacks) {
            snacks->show(*text);
        }
    }
    co_return false;
}

}  // namespace orbelin::blocks
