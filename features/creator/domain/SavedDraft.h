#pragma once

// A design stored on this computer. No value equality.

#include "features/creator/domain/LocalTimestamp.h"
#include "features/creator/domain/QuestionKinds.h"
#include "shared/templates/domain/TemplateBaseInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace veskar::creator {

struct DraftAnswer
{
    QString uid;
    int position = 1;
    QString text;
    std::optional<int> code;
};

struct DraftQuestion
{
    QString uid;
    int position = 1;
    QString text;
    QuestionType type = QuestionType::open;
    AnswerLayout answerLayout = AnswerLayout::vertical;
    QList<DraftAnswer> answers;
};

struct SavedDraft
{
    QString uid; ///< a version-4 UUID; also the file name
    QString name;
    LocalTimestamp lastSavedAt;
    QString title;
    QString description;
    templates::SurveyType surveyType = templates::SurveyType::standard;
    QList<DraftQuestion> questions;
};

/// Whether `uid` is a canonical lower-case UUID (8-4-4-4-12 hex digits), the only form a draft file
/// name may take: anything else could name a path outside the drafts folder.
bool isCanonicalDraftUid(const QString& uid);

} // namespace veskar::creator
