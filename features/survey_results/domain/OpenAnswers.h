#pragma once

// Open answers: references to stored answer fields, their crops, labels and the open-question state.

#include "features/survey_results/domain/ResultsModel.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QDebug;

namespace veskar::results {

/// A box in pixels of the stored page image: left, top, right, bottom.
struct BoundingBox
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;

    /// Swapped corners are accepted.
    static BoundingBox normalized(double x1, double y1, double x2, double y2);
    BoundingBox clampTo(int width, int height) const;
    /// Rounded half away from zero.
    int width() const;
    int height() const;
    /// "BoundingBox(x1: 12.0, y1: ..., x2: ..., y2: ...)".
    QString text() const;

    bool operator==(const BoundingBox&) const = default;
};

struct OpenAnswerOnScanRef
{
    QString questionUid;
    QString answerUid;
    QString answerOnScanUid;
    QString scanPageUid;
    QString filePath;
    BoundingBox bbox;
    std::optional<QDateTime> scannedAt;
    QList<AnswerTag> answerTags;

    QString cropCacheKey() const { return QStringLiteral("crop_") + answerOnScanUid; }
    QString pageCacheKey() const { return QStringLiteral("scan_page_") + scanPageUid; }
    bool operator==(const OpenAnswerOnScanRef&) const = default;
};

struct OpenAnswerCrop
{
    QString questionUid;
    QString answerOnScanUid;
    QString scanPageUid;
    QByteArray imageBytes;
    int width = 0;
    int height = 0;

    bool operator==(const OpenAnswerCrop&) const = default;
};

struct AnswerCategory
{
    QString id;
    QString name;
    QColor color;

    /// The colour depends only on the name.
    static AnswerCategory fromTag(const AnswerTag& tag);
    bool operator==(const AnswerCategory&) const = default;
};

/// PNG bytes of a crop that arrive later; empty bytes when the crop failed. Never fails.
class PendingCrop : public QObject
{
    Q_OBJECT
public:
    bool isReady() const { return m_ready; }
    const QByteArray& bytes() const { return m_bytes; }
    /// The first completion wins.
    void complete(QByteArray bytes);

signals:
    void ready();

private:
    bool m_ready = false;
    QByteArray m_bytes;
};

struct OpenAnswerImage
{
    QString id; ///< the answer-on-scan uid
    QString questionId;
    std::shared_ptr<PendingCrop> imageData; ///< compared by identity
    QSet<QString> categoryIds;              ///< labels as loaded
    QDateTime submittedAt;

    bool operator==(const OpenAnswerImage&) const = default;
};

struct OpenQuestionState
{
    QList<OpenAnswerImage> images;
    QList<AnswerCategory> categories;
    QHash<QString, QSet<QString>> categoryAssignments;

    /// The crop's assignment entry when it has one, else the labels it was loaded with.
    QSet<QString> effectiveLabels(const QString& imageId) const;
    /// The same for an image of this state, without looking it up (lists of thousands of crops).
    QSet<QString> effectiveLabels(const OpenAnswerImage& image) const;
    /// The crop's effective labels as categories, in the order of `categories`.
    QList<AnswerCategory> categoriesOf(const QString& imageId) const;
    QList<AnswerCategory> categoriesOf(const OpenAnswerImage& image) const;
    /// The categories among `labels`, in the order of `categories`.
    QList<AnswerCategory> categoriesIn(const QSet<QString>& labels) const;

    bool operator==(const OpenQuestionState&) const = default;
};

QDebug operator<<(QDebug out, const BoundingBox& box);
QDebug operator<<(QDebug out, const OpenAnswerOnScanRef& ref);

} // namespace veskar::results
