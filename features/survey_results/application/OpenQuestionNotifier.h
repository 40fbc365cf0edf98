#pragma once

// The crops of one open question and the user's labels on them. Label changes show at once and are
// undone when the backend refuses them; a new label shows once the backend has created it. Crops load
// at most four at a time in list order; a crop that comes into view goes ahead of those not started.

#include "features/survey_results/application/ResultsNotifiers.h"
#include "features/survey_results/domain/OpenAnswers.h"

#include <QHash>

#include <deque>
#include <memory>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::results {

class OpenQuestionNotifier : public di::AsyncNotifier<OpenQuestionState>
{
    Q_OBJECT
public:
    static constexpr int kParallelCrops = 4;

    OpenQuestionNotifier(QString questionUid, std::shared_ptr<OpenAnswerRepository> repository,
                         std::shared_ptr<notices::AppNotices> notices);

    QCoro::Task<> addCategory(QString imageId, QString labelId);
    QCoro::Task<> removeCategory(QString imageId, QString labelId);
    QCoro::Task<std::optional<AnswerCategory>> createCategory(QString name);
    QCoro::Task<std::optional<AnswerCategory>> createAndAssignCategory(QString imageId, QString name);
    QCoro::Task<> deleteCategory(QString labelId);

    /// Moves a crop not started yet to the front of the queue (its card came into view).
    void prioritise(const QString& imageId);
    /// Crops loading now (for tests and the benchmark).
    int cropsInFlight() const { return m_inFlight; }

private:
    struct QueuedCrop
    {
        OpenAnswerOnScanRef ref;
        std::shared_ptr<PendingCrop> pending;
    };

    QCoro::Task<OpenQuestionState> build();
    QCoro::Task<> changeLabel(QString imageId, QString labelId, bool add);
    void pump();
    static QCoro::Task<> loadCrop(QPointer<OpenQuestionNotifier> self, std::shared_ptr<OpenAnswerRepository> repository,
                                  QueuedCrop crop);
    void setData(OpenQuestionState next);

    QString m_questionUid;
    std::shared_ptr<OpenAnswerRepository> m_repository;
    std::shared_ptr<notices::AppNotices> m_notices;
    std::deque<QueuedCrop> m_queue;
    int m_inFlight = 0;
    /// Per crop and label, how many add/remove operations have started; an undo applies only while its
    /// own operation is the latest on that pair.
    QHash<QPair<QString, QString>, int> m_labelOps;
};

} // namespace veskar::results
