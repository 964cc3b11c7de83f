/*
 * Sends error and information texts through one process-wide presenter, which starts as a
 * QMessageBox default and which ScopedMessagePresenter swaps and later restores. Errors are also
 * logged as warnings.
 */
#include "widgets/error_box.h"

#include <QApplication>
#include <QMessageBox>

#include "common/error.h"
#include "common/logging.h"

namespace {

void defaultPresenter(QWidget *parent, MessageKind kind, const QString &text)
{
    // An empty display name falls back to the fixed title.
    const QString title = QApplication::applicationDisplayName().isEmpty()
                              ? QStringLiteral("Boxvisor")
                              : QApplication::applicationDisplayName();
    if (kind == MessageKind::Error)
        QMessageBox::critical(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

MessagePresenter &presenter()
{
    // A function-local static is created on first use, so it is ready even when called during
    // static initialisation.
    static MessagePresenter current = defaultPresenter;
    return current;
}

void present(QWidget *parent, MessageKind kind, const QString &text)
{
    // An empty presenter drops the message; errors still reach the log.
    if (presenter())
        presenter()(parent, kind, text);
}

} // namespace

void showErrorBox(QWidget *parent, const QString &text)
{
    qCWarning(lcApp).noquote() << "error box:" << text;
    present(parent, MessageKind::Error, text);
}

void showMessageBox(QWidget *parent, const QString &text)
{
    present(parent, MessageKind::Information, text);
}

// std::exchange installs the replacement and keeps the old presenter, so nested scopes unwind in
// reverse order.
ScopedMessagePresenter::ScopedMessagePresenter(MessagePresenter replacement)
    : m_previous(std::exchange(presenter(), std::move(replacement)))
{
}

ScopedMessagePresenter::~ScopedMessagePresenter()
{
    presenter() = std::move(m_previous);
}

void errorbox_detail::reportCurrentException(QWidget *parent) noexcept
{
    // Showing the box runs a nested event loop; anything thrown from there must not escape
    // either, so the presenter itself is guarded too.
    try {
        try {
            // Only valid inside an active catch, as in runGuarded; with no exception in flight
            // this calls std::terminate.
            throw;
        } catch (const BoxvisorError &e) {
            showErrorBox(parent, e.message());
        } catch (const std::exception &e) {
            showErrorBox(parent, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            showErrorBox(parent, QStringLiteral("Unbekannter Fehler."));
        }
    } catch (...) {
        qCCritical(lcApp) << "the error box itself failed";
    }
}
