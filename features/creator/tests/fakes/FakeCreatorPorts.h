#pragma once

#include "features/creator/CreatorErrors.h"
#include "features/creator/application/CreatorPorts.h"

#include <veskar/async/Sleep.h>

#include <QCoroSignal>
#include <QObject>

#include <functional>

namespace veskar::creator::testing {

/// Holds a call until release() when `gated`; records calls in order.
class Gate : public QObject
{
    Q_OBJECT
public:
    // The flag goes up before the signal, so a resumed caller that passes again is not held. The
    // gate then stays open until m_open is cleared.
    void release()
    {
        m_open = true;
        emit opened();
    }
    QCoro::Task<> pass()
    {
        if (!m_open)
            co_await qCoro(this, &Gate::opened);
    }
    bool m_open = true;
signals:
    void opened();
};

struct CallLog
{
    QStringList calls;
};

class FakeUsers : public UserRepository
{
public:
    explicit FakeUsers(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    {
    }
    QCoro::Task<Result<QByteArray>> fetchLogo() override
    {
        // Logged before the gate, so a test can see that a held call has begun; logoMissing is
        // read after it and may still be changed while the call waits.
        m_log->calls << QStringLiteral("fetchLogo");
        co_await gate.pass();
        if (logoMissing)
            co_return Err(std::make_shared<LogoNotFoundError>());
        co_return QByteArray("logo");
    }
    QCoro::Task<Result<QString>> fetchHospitalName() override { co_return QStringLiteral("Szpital"); }
    Gate gate;
    bool logoMissing = false;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeTemplates : public TemplateRepository
{
public:
    explicit FakeTemplates(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    {
    }
    QCoro::Task<Result<QString>> fetchNextTemplateShortUid() override
    {
        m_log->calls << QStringLiteral("fetchNextTemplateShortUid");
        // The counter is raised first, so the uids run SHORT1, SHORT2 and so on, without repeats
        // within one fake.
        co_return QStringLiteral("SHORT%1").arg(++reserved);
    }
    QCoro::Task<Result<QString>> saveTemplate(TemplateInsertPayload, QString shortUid) override
    {
        m_log->calls << QStringLiteral("saveTemplate ") + shortUid;
        co_await gate.pass();
        stored.insert(shortUid, QStringLiteral("uid-") + shortUid);
        // Works for one save: after storing SHORT1 the caller gets a NetworkError, yet
        // findTemplateUid("SHORT1") returns "uid-SHORT1". It is checked before failSave, so it
        // wins when both are set.
        if (loseReply) {
            loseReply = false; // stored, but the caller never hears of it
            co_return Err(std::make_shared<NetworkError>());
        }
        if (failSave)
            co_return Err(std::make_shared<TemplateSaveFailedError>(QStringLiteral("refused")));
        co_return stored.value(shortUid);
    }
    QCoro::Task<Result<std::optional<QString>>> findTemplateUid(QString shortUid) override
    {
        m_log->calls << QStringLiteral("findTemplateUid ") + shortUid;
        if (stored.contains(shortUid))
            co_return std::optional<QString>(stored.value(shortUid));
        // An unknown uid is a successful empty answer, which callers can tell apart from a failed
        // lookup.
        co_return std::optional<QString>();
    }
    Gate gate;
    int reserved = 0;
    bool loseReply = false;
    bool failSave = false;
    QMap<QString, QString> stored;

private:
    std::shared_ptr<CallLog> m_log;
};

/// One box per answer on page 0, one page.
class FakePdfPort : public SurveyPdfPort
{
public:
    explicit FakePdfPort(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    {
    }
    QCoro::Task<Result<GeneratedTemplate>> preview(TemplateContent content, std::optional<QByteArray> logo) override
    {
        // Shows up in the log as "generate preview", since both calls share one path.
        return generate(std::move(content), std::move(logo), QStringLiteral("preview"));
    }
    QCoro::Task<Result<GeneratedTemplate>> generate(TemplateContent content, std::optional<QByteArray>,
                                                    QString shortUid) override
    {
        m_log->calls << QStringLiteral("generate ") + shortUid;
        GeneratedTemplate generated{QByteArray("%PDF"), 1, {}, {{0, 210, 297, 18, 7, 26, 26}}};
        for (int i = 0; i < content.questions.size(); ++i) {
            QuestionGeometry geometry{i, {}};
            // Boxes are 5 wide and 10 apart, so they do not overlap: question 1, answer 2 spans
            // (20, 10) to (25, 15). A question without answers still gets a geometry, with no
            // boxes.
            for (int j = 0; j < content.questions[i].answers.size(); ++j)
                geometry.boxes.append({0, 10.0 * j, 10.0 * i, 10.0 * j + 5, 10.0 * i + 5});
            generated.geometries.append(geometry);
        }
        co_return generated;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeDrafts : public SavedDraftRepository
{
public:
    explicit FakeDrafts(std::shared_ptr<CallLog> log = std::make_shared<CallLog>())
        : m_log(std::move(log))
    {
    }
    QCoro::Task<Result<>> save(SavedDraft draft) override
    {
        m_log->calls << QStringLiteral("save ") + draft.title;
        // Recorded before the gate and the failure check, so the list holds attempts, including
        // held and failed ones.
        saved.append(draft);
        co_await gate.pass();
        if (failSaves)
            co_return Err(std::make_shared<FileAccessError>(QStringLiteral("/drafts/x.json")));
        co_return Result<>();
    }
    QCoro::Task<Result<QList<SavedDraft>>> fetchAll() override
    {
        // Counted instead of logged; the result is empty whatever save() recorded.
        ++fetches;
        co_return QList<SavedDraft>();
    }
    QCoro::Task<Result<>> rename(QString, QString) override
    {
        if (failRename)
            co_return Err(std::make_shared<FileAccessError>(QStringLiteral("/drafts/x.json")));
        co_return Result<>();
    }
    QCoro::Task<Result<>> remove(QString uid) override
    {
        m_log->calls << QStringLiteral("removeDraft ") + uid;
        co_return Result<>();
    }
    bool failRename = false;
    QList<SavedDraft> saved;
    Gate gate;
    bool failSaves = false;
    int fetches = 0;

private:
    std::shared_ptr<CallLog> m_log;
};

} // namespace veskar::creator::testing
