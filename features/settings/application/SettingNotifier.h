#pragma once

#include "features/settings/application/NoticeSink.h"
#include "features/settings/domain/SettingState.h"

#include <QObject>

#include <QCoroTask>

#include <memory>

namespace veskar::settings {

class BaseInfoRepository;

/// Holds the settings state. Every operation reports its failure as an error notice and leaves the state
/// as it was; success changes the state. The first load starts right after construction.
class SettingNotifier : public QObject
{
    Q_OBJECT
public:
    SettingNotifier(std::shared_ptr<BaseInfoRepository> repository, NoticeSink notices, QObject* parent = nullptr);

    const SettingState& state() const noexcept { return m_state; }

    /// Loads units, organisation and user at the same time; completes when all three have finished.
    QCoro::Task<> fetch();
    /// Adds a unit (the name trimmed), then reloads everything.
    QCoro::Task<> addJosEntry(QString name);
    /// Saves the name, then reloads everything.
    QCoro::Task<> updateHospitalName(QString name);
    /// Uploads the logo; true once it is stored. "Logo zostało zaktualizowane" is shown only then.
    QCoro::Task<bool> updateHospitalLogo(QByteArray logo);
    /// Replaces the logo with the default one and shows it at once.
    QCoro::Task<> setDefaultHospitalLogo();

signals:
    void changed();

private:
    void setState(SettingState next);
    void setLogoLocally(QByteArray logo);
    /// One part of the state: a failure becomes a notice, a reply older than the newest request for
    /// the part (its counter) is dropped, otherwise apply(state, reply) becomes the state.
    template<typename Fetch, typename Apply>
    QCoro::Task<> load(quint64 SettingNotifier::*generation, Fetch fetch, Apply apply);
    /// A change: a failure becomes a notice, success reloads everything.
    template<typename Save>
    QCoro::Task<> saveThenFetch(Save save);
    QCoro::Task<> loadJos();
    QCoro::Task<> loadHospital();
    QCoro::Task<> loadUser();

    std::shared_ptr<BaseInfoRepository> m_repository;
    NoticeSink m_notices;
    SettingState m_state;
    // One counter per part of the state: a reply older than the newest request for that part is dropped.
    quint64 m_josGeneration = 0;
    quint64 m_hospitalGeneration = 0;
    quint64 m_userGeneration = 0;
};

} // namespace veskar::settings
