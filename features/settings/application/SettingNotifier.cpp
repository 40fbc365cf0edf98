/*
 * Loads the three parts of the settings state side by side and announces a change only when the
 * state really differs. Saving a unit or the name refetches everything, whereas the logo
 * operations put the new bytes straight into the state. The coroutines copy the repository and the
 * notice sink before they wait, because the notifier may be destroyed meanwhile, and they check a
 * QPointer before touching it again.
 */
#include "features/settings/application/SettingNotifier.h"

#include "features/settings/application/BaseInfoRepository.h"

#include <veskar/async/WhenAll.h>

#include <QPointer>
#include <QTimer>

namespace veskar::settings {

SettingNotifier::SettingNotifier(std::shared_ptr<BaseInfoRepository> repository, NoticeSink notices, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_notices(std::move(notices))
{
    // The zero timer defers the load to the event loop, so the creator can connect to changed
    // first. With this as context, the call is dropped if the notifier is destroyed before then.
    QTimer::singleShot(0, this, [this] { fetch(); });
}

void SettingNotifier::setState(SettingState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

QCoro::Task<> SettingNotifier::fetch()
{
    // QCoro tasks start when called, so all three requests are under way before the wait below.
    std::vector<QCoro::Task<>> loads;
    loads.push_back(loadJos());
    loads.push_back(loadHospital());
    loads.push_back(loadUser());
    co_await async::whenAll(std::move(loads));
}

template<typename Fetch, typename Apply>
QCoro::Task<> SettingNotifier::load(quint64 SettingNotifier::*generation, Fetch fetch, Apply apply)
{
    const QPointer<SettingNotifier> self(this);
    const auto repository = m_repository;
    const auto notices = m_notices;
    // With two loads of one part, the first gets 1 and the second 2; when reply 1 arrives the
    // counter is 2, so it is dropped.
    const auto sent = ++(this->*generation);
    auto result = co_await fetch(*repository);
    if (!result) {
        notices.error(result.error());
        co_return;
    }
    if (!self || sent != self.data()->*generation)
        co_return;
    // The state is read after the wait, so parts that other loads filled in meanwhile are kept.
    self->setState(apply(self->m_state, std::move(*result)));
}

QCoro::Task<> SettingNotifier::loadJos()
{
    return load(
        &SettingNotifier::m_josGeneration, [](BaseInfoRepository& repository) { return repository.fetchJosList(); },
        [](const SettingState& state, auto jos) { return state.withJosState(JosState(std::move(jos))); });
}

QCoro::Task<> SettingNotifier::loadHospital()
{
    return load(
        &SettingNotifier::m_hospitalGeneration,
        [](BaseInfoRepository& repository) { return repository.getHospitalInfo(); },
        [](const SettingState& state, auto hospital) { return state.withHospitalInfo(std::move(hospital)); });
}

QCoro::Task<> SettingNotifier::loadUser()
{
    return load(
        &SettingNotifier::m_userGeneration, [](BaseInfoRepository& repository) { return repository.getUser(); },
        [](const SettingState& state, auto user) { return state.withUserInfo(std::move(user)); });
}

template<typename Save>
QCoro::Task<> SettingNotifier::saveThenFetch(Save save)
{
    const QPointer<SettingNotifier> self(this);
    const auto repository = m_repository;
    const auto notices = m_notices;
    const auto result = co_await save(*repository);
    if (!result) {
        notices.error(result.error());
        co_return;
    }
    // Not awaited: the caller's task ends once the save succeeds, and the reload reports its own
    // failures.
    if (self)
        self->fetch();
}

QCoro::Task<> SettingNotifier::addJosEntry(QString name)
{
    return saveThenFetch([entry = JosEntry{name.trimmed()}](BaseInfoRepository& repository) {
        return repository.addJos(entry);
    });
}

QCoro::Task<> SettingNotifier::updateHospitalName(QString name)
{
    // Mutable because the name is moved out of the capture, which works since saveThenFetch calls
    // it once.
    return saveThenFetch([name = std::move(name)](BaseInfoRepository& repository) mutable {
        return repository.updateHospitalName(std::move(name));
    });
}

QCoro::Task<bool> SettingNotifier::updateHospitalLogo(QByteArray logo)
{
    const QPointer<SettingNotifier> self(this);
    const auto repository = m_repository;
    const auto notices = m_notices;
    // The logo is passed as a copy because the same bytes go into the state after the upload.
    auto pending = repository->updateHospitalLogo(logo);
    const auto result = co_await std::move(pending);
    if (!result) {
        notices.error(result.error());
        co_return false;
    }
    notices.info(QStringLiteral("Logo zostało zaktualizowane"));
    if (self)
        self->setLogoLocally(std::move(logo));
    co_return true;
}

QCoro::Task<> SettingNotifier::setDefaultHospitalLogo()
{
    const QPointer<SettingNotifier> self(this);
    const auto repository = m_repository;
    const auto notices = m_notices;
    auto result = co_await repository->resetLogoToDefault();
    if (!result) {
        notices.error(result.error());
        co_return;
    }
    if (self)
        self->setLogoLocally(std::move(*result));
}

void SettingNotifier::setLogoLocally(QByteArray logo)
{
    // Without loaded information the name is unknown, so the organisation is loaded whole instead.
    if (!m_state.hospitalInfo) {
        loadHospital();
        return;
    }
    ++m_hospitalGeneration; // a load still under way holds the old logo
    setState(m_state.withHospitalInfo(HospitalInfo{m_state.hospitalInfo->name, std::move(logo)}));
}

} // namespace veskar::settings
