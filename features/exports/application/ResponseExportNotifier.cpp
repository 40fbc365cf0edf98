/*
 * Drives an export dialog through loading, error and data, and runs saves on the prepared
 * document. Every preparation takes a new generation number, and a reply is applied only if that
 * number is still current. A save checks the same number before it clears its flag, so it cannot
 * alter the state of a later preparation.
 */
#include "features/exports/application/ResponseExportNotifier.h"

#include "shared/notices/application/AppNotices.h"

#include <QPointer>

namespace veskar::exports {

QString toString(const ResponseExportState& state)
{
    return QStringLiteral("ResponseExportState(document: ResponseExportDocument(%1, %2 tables), isSaving: %3)")
        .arg(state.document.shortUid)
        .arg(state.document.tables.size())
        .arg(state.isSaving ? QStringLiteral("true") : QStringLiteral("false"));
}

QString toString(const ResponseExportKey& key)
{
    const auto day = [](const std::optional<QDate>& date) {
        return date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("null");
    };
    return QStringLiteral("responseExportProvider(templateUid: %1, start: %2, endExclusive: %3)")
        .arg(key.templateUid, day(key.start), day(key.endExclusive));
}

ResponseExportNotifier::ResponseExportNotifier(std::shared_ptr<PrepareResponseExport> prepare,
                                               std::shared_ptr<ResponseExportOperations> operations,
                                               std::shared_ptr<notices::AppNotices> notices, QObject* parent)
    : QObject(parent)
    , m_prepare(std::move(prepare))
    , m_operations(std::move(operations))
    , m_notices(std::move(notices))
{
}

void ResponseExportNotifier::watch(const ResponseExportKey& key)
{
    // The same key is ignored even after an error; `retry` is the way to run it again.
    if (m_key == key)
        return;
    m_key = key;
    // The returned task is dropped; QCoro tasks start at once and run on without an owner.
    prepare(true);
}

void ResponseExportNotifier::retry()
{
    if (m_key)
        prepare(false);
}

// Needs `m_key` to be set; both callers see to that. Without `showLoading` the old phase, document
// or error stays visible until the reply comes.
QCoro::Task<> ResponseExportNotifier::prepare(bool showLoading)
{
    const int generation = ++m_generation;
    if (showLoading) {
        m_phase = Phase::loading;
        m_state.reset();
        m_error.reset();
        emit changed();
    }
    const QPointer<ResponseExportNotifier> self(this);
    const auto prepare = m_prepare;
    const ResponseExportKey key = *m_key;
    auto pending = prepare->call(key.templateUid, key.start, key.endExclusive);
    Result<ResponseExportDocument> result = co_await std::move(pending);
    // `self` must be tested first, since `m_generation` is a member and cannot be read once the
    // object is gone.
    if (!self || generation != m_generation)
        co_return; // closed, or a newer key owns the state now
    if (result) {
        m_phase = Phase::data;
        m_state = ResponseExportState{std::move(result).value(), false};
        m_error.reset();
    } else {
        m_phase = Phase::error;
        m_state.reset();
        m_error = result.error();
    }
    emit changed();
}

QCoro::Task<> ResponseExportNotifier::save(ResponseExportFormat format, ResponseExportScope scope)
{
    if (m_phase != Phase::data || !m_state || m_state->isSaving)
        co_return;
    const QPointer<ResponseExportNotifier> self(this);
    // Port and notices are held by this call, so a save outlives the dialog that started it.
    const auto operations = m_operations;
    const auto notices = m_notices;
    const int generation = m_generation;
    // Set before the first suspension, so a second call during the save stops at the check above.
    m_state->isSaving = true;
    emit changed();
    auto saving = operations->save(m_state->document, format, scope);
    const Result<std::optional<QString>> result = co_await std::move(saving);
    if (!self)
        co_return;
    // Success without a value shows no notice at all.
    if (!result)
        notices->showError(result.error());
    else if (*result)
        notices->showInfo(QStringLiteral("Dane zapisane: ") + **result);
    // After a newer preparation the flag belongs to another document, or will be replaced with it,
    // so it is left alone.
    if (generation == m_generation && m_state) {
        m_state->isSaving = false;
        emit changed();
    }
}

} // namespace veskar::exports
