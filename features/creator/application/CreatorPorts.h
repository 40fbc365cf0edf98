#pragma once

// The creator's ports: the form generator, the backend repositories and the local drafts.

#include "core/Result.h"
#include "features/creator/domain/SavedDraft.h"
#include "features/creator/domain/TemplateContent.h"
#include "features/creator/domain/TemplateInsertPayload.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace veskar::creator {

class SurveyPdfPort
{
public:
    virtual ~SurveyPdfPort() = default;
    /// The form as it would be generated, with "preview" in place of the template short uid.
    virtual QCoro::Task<Result<GeneratedTemplate>> preview(TemplateContent content, std::optional<QByteArray> logo) = 0;
    /// The form to publish under `templateShortUid`.
    virtual QCoro::Task<Result<GeneratedTemplate>> generate(TemplateContent content, std::optional<QByteArray> logo,
                                                            QString templateShortUid) = 0;
};

/// The creator's template repository (other features have namesakes of their own).
class TemplateRepository
{
public:
    virtual ~TemplateRepository() = default;
    /// A newly reserved template short uid.
    virtual QCoro::Task<Result<QString>> fetchNextTemplateShortUid() = 0;
    /// Uploads the PDF and stores the template; gives the new template's uid.
    virtual QCoro::Task<Result<QString>> saveTemplate(TemplateInsertPayload payload, QString shortUid) = 0;
    /// The uid of the signed-in user's template with this short uid, none when there is none. Lets a
    /// retry after a lost reply find what the lost attempt stored.
    virtual QCoro::Task<Result<std::optional<QString>>> findTemplateUid(QString shortUid) = 0;
};

class UserRepository
{
public:
    virtual ~UserRepository() = default;
    /// The organisation's logo (PNG); LogoNotFoundError when there is none.
    virtual QCoro::Task<Result<QByteArray>> fetchLogo() = 0;
    virtual QCoro::Task<Result<QString>> fetchHospitalName() = 0;
};

class SavedDraftRepository
{
public:
    virtual ~SavedDraftRepository() = default;
    virtual QCoro::Task<Result<>> save(SavedDraft draft) = 0;
    /// Newest first; unreadable files are left out.
    virtual QCoro::Task<Result<QList<SavedDraft>>> fetchAll() = 0;
    virtual QCoro::Task<Result<>> rename(QString uid, QString name) = 0;
    /// A missing file is no failure.
    virtual QCoro::Task<Result<>> remove(QString uid) = 0;
};

} // namespace veskar::creator
