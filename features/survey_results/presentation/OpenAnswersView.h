#pragma once

// The open question's crops: the header with counts and label actions, the label filter bar and a
// virtualised grid of thumbnails; the crop preview and the label dialogs.

#include "features/survey_results/application/OpenQuestionNotifier.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QPointer>
#include <QDialog>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsView;
class QLabel;
class QListView;
class QMenu;
class QToolButton;

namespace veskar::results {

/// Crops carrying any of `filters` (all crops without filters), in state order.
QList<OpenAnswerImage> visibleImages(const OpenQuestionState& state, const QSet<QString>& filters);
/// Per label id, the crops carrying it among all crops.
QHash<QString, int> tagCounts(const OpenQuestionState& state);
/// Filter ids whose label still exists.
QSet<QString> prunedFilters(const QSet<QString>& filters, const QList<AnswerCategory>& categories);
/// Grid columns at the grid's width: 2, 3 from 400, 4 from 600, 5 from 900.
int cropColumns(int width);
/// "Odpowiedzi otwarte (12)" or, with a filter, "Odpowiedzi otwarte (3/12)".
QString openAnswersTitle(int visible, int all, bool filtered);

struct OpenAnswerDialogs
{
    /// The new label's trimmed name, or none.
    std::function<std::optional<QString>(QWidget* parent)> newLabelName;
    /// True when the user confirmed deleting the label.
    std::function<bool(QWidget* parent, const AnswerCategory& label)> confirmDelete;
    /// Opens the crop's preview.
    std::function<void(QWidget* parent, const QString& imageId)> preview;
    /// Saves one crop of the state as a PNG file; the preview's save button is disabled without it.
    std::function<void(QWidget* parent, const OpenQuestionState& state, const QString& imageId)> saveImage;
    /// Saves every crop of the state; the header's save button is disabled without it.
    std::function<void(QWidget* parent, const OpenQuestionState& state)> saveAllImages;
};

class CropGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    /// ReadyRole: the crop's bytes have come; ShownRole: its card shows it (or the broken-image mark) at the
    /// size it was last painted.
    enum Role { ImageIdRole = Qt::UserRole + 1, BytesRole, ReadyRole, LabelsRole, ShownRole };

    /// A card's picture: decoded and scaled on a worker, so painting never decodes.
    struct Thumbnail
    {
        enum State { waiting, shown, broken } state = waiting;
        QPixmap pixmap;
    };

    explicit CropGridModel(QObject* parent = nullptr);
    void setImages(QList<OpenAnswerImage> images, QHash<QString, QList<AnswerCategory>> labels);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const OpenAnswerImage& imageAt(int row) const { return m_images[row]; }
    /// The picture for a card of `size`; while it is not ready, starts making it and says to wait
    /// (dataChanged follows).
    Thumbnail thumbnail(int row, QSize size);

private:
    static constexpr int kThumbnailBudgetKb = 96 * 1024;
    static QString thumbnailKey(const QString& id, QSize size);
    static QCoro::Task<> decode(QPointer<CropGridModel> self, QString id, QByteArray bytes, QSize size);

    QList<OpenAnswerImage> m_images;
    QHash<QString, int> m_rows; ///< image id -> row
    QHash<QString, QList<AnswerCategory>> m_labels;
    QList<QMetaObject::Connection> m_watches;
    QCache<QString, QPixmap> m_pixmaps;
    QSet<QString> m_decoding;
    QSet<QString> m_broken;
    QSize m_paintSize;
};

class OpenAnswersContent : public QWidget
{
    Q_OBJECT
public:
    OpenAnswersContent(std::shared_ptr<OpenQuestionNotifier> holder, OpenAnswerDialogs dialogs = {},
                       QWidget* parent = nullptr);

    void setState(const OpenQuestionState& state);
    const QSet<QString>& activeFilters() const { return m_filters; }
    void toggleFilter(const QString& labelId);
    void clearFilter();

    QLabel* title() const { return m_title; }
    QToolButton* saveAllButton() const { return m_saveAll; }
    QWidget* filterBar() const { return m_filterBar; }
    QListView* grid() const { return m_grid; }
    QWidget* emptyView() const { return m_empty; }
    CropGridModel* model() const { return m_model; }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildFilterBar();
    void layOutGrid();
    void prioritiseVisible();

    std::shared_ptr<OpenQuestionNotifier> m_holder;
    OpenAnswerDialogs m_dialogs;
    OpenQuestionState m_state;
    QSet<QString> m_filters;
    int m_columns = 2;
    QLabel* m_title = nullptr;
    QToolButton* m_saveAll = nullptr;
    QWidget* m_filterBar = nullptr;
    QListView* m_grid = nullptr;
    QWidget* m_empty = nullptr;
    CropGridModel* m_model = nullptr;
};

/// The crop preview: black, full window; zoom 0.5 to 4, a double click resets it; the labels below.
class CropPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    CropPreviewDialog(QByteArray bytes, QList<AnswerCategory> selected, QList<AnswerCategory> available,
                      std::shared_ptr<OpenQuestionNotifier> holder, QString imageId,
                      std::function<std::optional<QString>(QWidget*)> newLabelName, QWidget* parent = nullptr);

    const QSet<QString>& selectedIds() const { return m_selected; }
    double zoom() const;
    void setZoom(double zoom);
    void resetZoom();
    void choose(const QString& value); ///< a menu choice: a label id or the new-label entry
    /// Enables "Zapisz obraz" with the action to run.
    void setSaveAction(std::function<void()> save);
    /// The trigger: a chip per selected label, "Kategoria" without any; a click opens the menu.
    QWidget* selector() const { return m_selector; }
    /// The selected labels' names in the order of the labels.
    QStringList selectedNames() const;
    /// Opens the labels' menu 60 pixels above the trigger; it deletes itself when closed.
    QMenu* openMenu();

private:
    void showSelection();

    std::shared_ptr<OpenQuestionNotifier> m_holder;
    QString m_imageId;
    std::function<std::optional<QString>(QWidget*)> m_newLabelName;
    QList<AnswerCategory> m_available;
    QSet<QString> m_selected;
    QGraphicsView* m_view = nullptr;
    QWidget* m_selector = nullptr;
    QWidget* m_chips = nullptr;
    std::function<void()> m_save;
};

std::optional<QString> askNewLabelName(QWidget* parent);
bool confirmLabelDeletion(QWidget* parent, const AnswerCategory& label);

} // namespace veskar::results
