/*
 * Shows the cropped images of a survey question's open answers as a grid of cards with label
 * filters, a zoomable preview for assigning labels, and small dialogs for creating and deleting
 * them. setState() hands in a new state; refresh() then filters the images, fills the model,
 * rebuilds the filter chips and asks the holder to load the visible crops first. The delegate
 * pulls each thumbnail from the model while painting, and the model decodes missing ones on a
 * worker and reports the row when done. Edits go to the holder, and the grid redraws from the next
 * state passed in.
 */
#include "features/survey_results/presentation/OpenAnswersView.h"

#include "features/survey_results/presentation/ResultsKit.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <veskar/async/Worker.h>

#include <QDialogButtonBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QScrollArea>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::results {

namespace {

const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

// Passed to CropPreviewDialog::choose() in place of a label id to ask for a new label. It shares
// the value space with real ids, so no label may carry this id.
const QString kAddNew = QStringLiteral("__add_new_category__");
// Pixels between cards. layOutGrid() adds it to every grid cell and the delegate takes it off
// again when painting, so both must use the same value.
constexpr int kGap = 12;

// Plain text keeps a label name that contains angle brackets from being read as rich text. The
// label is returned without a parent; the layout it is added to gives it one.
QLabel* unwrappedLabel(const QString& text, const QString& style = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

/// Paints a crop card: the crop (cover) or a ring while pending or a broken image, label pills, zoom hint.
class CropDelegate : public QStyledItemDelegate
{
public:
    // The view becomes the delegate's parent and deletes it. The model is passed in as its own
    // type because painting calls thumbnail(), which is not reachable through the item roles.
    CropDelegate(QListView* view, CropGridModel* model)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_model(model)
    {
    }

    // A card fills its grid cell; the gap is the cell's right and bottom edge.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_view->gridSize(); }

    // Painting also drives loading: asking for the thumbnail starts its decoding if needed, and
    // the model's dataChanged later brings the card back here. Cards that are never painted are
    // therefore never decoded.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect cell = option.rect.adjusted(0, 0, -kGap, -kGap);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(cell, 12, 12);
        // The clip cuts both the overhang of a crop that covers the card and any label pills that
        // run past its bottom edge, so everything after this line keeps to the rounded corners.
        painter->setClipPath(clip);
        painter->fillRect(cell, colours().surfaceContainerHigh);
        // The card size is part of the cache key, so a changed grid size asks for a fresh
        // thumbnail instead of stretching the old one.
        const CropGridModel::Thumbnail thumbnail = m_model->thumbnail(index.row(), cell.size());
        if (thumbnail.state == CropGridModel::Thumbnail::waiting) {
            const QRect ring(cell.center() - QPoint(12, 12), QSize(24, 24));
            painter->setPen(QPen(colours().primary, 3, Qt::SolidLine, Qt::RoundCap));
            // Angles are in sixteenths of a degree and negative spans run clockwise: the arc
            // starts at twelve o'clock and ends at nine, leaving the top left quarter open.
            painter->drawArc(ring, 90 * 16, -270 * 16);
        } else if (thumbnail.state == CropGridModel::Thumbnail::broken) {
            icons::paintIcon(*painter, u"broken_image", QRectF(cell.center() - QPointF(20, 20), QSizeF(40, 40)),
                             colours().onSurfaceVariant);
        } else {
            const QPixmap& pixmap = thumbnail.pixmap;
            // The pixmap covers the card, so one side may be larger and its offset negative. A
            // 400×200 crop on a 160×120 card is scaled to 240×120 and drawn at x = (160 - 240) / 2
            // = -40, which cuts 40 pixels off each side.
            const QPoint at =
                cell.topLeft() + QPoint((cell.width() - pixmap.width()) / 2, (cell.height() - pixmap.height()) / 2);
            painter->drawPixmap(at, pixmap);
        }
        // Label pills, wrapping, from the top.
        const auto labels = index.data(CropGridModel::LabelsRole).value<QList<AnswerCategory>>();
        QFont font = option.font;
        font.setPixelSize(11);
        font.setBold(true);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        int x = cell.left() + 6;
        int y = cell.top() + 6;
        const int rowWidth = cell.width() - 12;
        for (const AnswerCategory& label : labels) {
            // The 16 pixels are the 8 of padding on either side of the text. A name too long for
            // the row is held to the row's width and elided.
            const int width = std::min(rowWidth, metrics.horizontalAdvance(label.name) + 16);
            // With a row of 148 pixels, pills of 80, 60 and 40 start at offsets 6, 90 and, for the
            // third, 154. The second ends at 150, within the limit of 154; the third would end at
            // 194, so it moves to the next row, 22 pixels down (18 for the pill, 4 for the gap).
            if (x + width > cell.left() + 6 + rowWidth && x > cell.left() + 6) {
                x = cell.left() + 6;
                y += 22;
            }
            QColor fill = label.color;
            fill.setAlphaF(0.9);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(QRect(x, y, width, 18), 9, 9);
            painter->setPen(Qt::white);
            painter->drawText(QRect(x + 8, y, width - 16, 18), Qt::AlignVCenter | Qt::AlignLeft,
                              metrics.elidedText(label.name, Qt::ElideRight, width - 16));
            x += width + 4;
        }
        // Drawn after the pills so that it stays on top of them. It is only paint: a click on it
        // is an ordinary click on the card.
        QColor hintBack(0, 0, 0, 110);
        const QRect hint(cell.right() - 6 - 24, cell.bottom() - 6 - 24, 24, 24);
        painter->setPen(Qt::NoPen);
        painter->setBrush(hintBack);
        painter->drawEllipse(hint);
        icons::paintIcon(*painter, u"zoom_in", QRectF(hint.adjusted(4, 4, -4, -4)), Qt::white);
        painter->restore();
    }

private:
    QListView* m_view;
    CropGridModel* m_model;
};

/// The preview's image area: zoom with the wheel between 0.5 and 4, drag to pan, double click resets.
class ZoomView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    // Run on a double click. The dialog points it at its own resetZoom(), so a double click and
    // the toolbar button take the same path; while it is empty, a double click does nothing.
    std::function<void()> onReset;

    /// The zoom relative to the crop fitted (contained) in the view: 1 shows all of it.
    double zoom() const { return m_zoom; }
    // Sets an absolute scale instead of multiplying the current one, so repeated calls do not
    // drift. A 400×200 crop in an 800×600 view has a fit scale of min(2, 3) = 2, and a zoom of 1.5
    // draws it at scale 3, 1200 pixels wide.
    void setZoom(double zoom, bool underMouse = false)
    {
        m_zoom = std::clamp(zoom, 0.5, 4.0);
        // The anchor has to be chosen before the transform changes, because setTransform() uses it
        // to decide which point stays still: the one under the mouse for the wheel, the middle of
        // the view otherwise.
        setTransformationAnchor(underMouse ? QGraphicsView::AnchorUnderMouse : QGraphicsView::AnchorViewCenter);
        const double scale = fitScale() * m_zoom;
        setTransform(QTransform::fromScale(scale, scale));
    }
    void reset()
    {
        setZoom(1.0);
        centerOn(sceneRect().center());
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // Only the direction of the turn counts, not its size. One step up and one step down
        // cancel out unless a limit cuts in: from 3.8 a step up stops at 4.0, and the step back
        // gives about 3.48. The base class is not called, so the wheel does not scroll as well.
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15), true);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (onReset)
            onReset();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QGraphicsView::resizeEvent(event);
        // A wider or taller window fits the crop anew at the same relative zoom.
        setZoom(m_zoom);
        // The exact comparison is meant for a view that is untouched or was just reset, where the
        // value is precisely 1.0. At any other zoom the position the user panned to is left alone.
        if (m_zoom == 1.0)
            centerOn(sceneRect().center());
    }

private:
    double fitScale() const
    {
        const QRectF content = sceneRect();
        const QSize room = viewport()->size();
        // Without a scene or before the view has a size there is nothing to fit; 1.0 avoids a
        // division by zero and a scale of zero.
        if (content.isEmpty() || room.isEmpty())
            return 1.0;
        return std::min(room.width() / content.width(), room.height() / content.height());
    }

    double m_zoom = 1.0;
};

/// A row or frame that runs its action on a click anywhere outside its own buttons, and on Enter or
/// Space while it has the focus.
class ClickableFrame : public QFrame
{
public:
    std::function<void()> onActivate;

    ClickableFrame()
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the frame cancels the click. Buttons inside the frame accept their own
        // mouse events, so those do not arrive here, while clicks on plain labels pass through to
        // the frame.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onActivate)
            onActivate();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Other keys go on to the base class, which leaves them unhandled, so Escape still reaches
        // and closes the surrounding dialog.
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && onActivate)
            onActivate();
        else
            QFrame::keyPressEvent(event);
    }
};

/// One selected label in the selector's trigger: a dot and the name in the label's colour, on the
/// colour at 15% with a border at 50%.
QWidget* labelChip(const AnswerCategory& label)
{
    auto* chip = new QFrame;
    // The style rule below is tied to this name because QLabel is itself a QFrame: a rule for
    // every QFrame would also draw the border and background around the name inside the chip.
    chip->setObjectName(QStringLiteral("categoryChip"));
    // HexArgb puts the alpha first, which is the form style sheets read: 15% becomes the leading
    // byte 26, as in #26RRGGBB.
    QColor fill = label.color;
    fill.setAlphaF(0.15);
    QColor border = label.color;
    border.setAlphaF(0.5);
    chip->setStyleSheet(QStringLiteral("QFrame#categoryChip { background: %1; border: 1px solid %2; "
                                       "border-radius: 10px; }")
                            .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(5);
    row->addWidget(new icons::IconView(QStringLiteral("circle"), 8, label.color));
    auto* name = unwrappedLabel(label.name, QStringLiteral("color: %1; font-size: 12px;").arg(label.color.name()));
    name->setObjectName(QStringLiteral("categoryChipName"));
    row->addWidget(name);
    return chip;
}

} // namespace

// An image is shown when it has at least one of the chosen labels, not all of them. Without
// filters everything is shown; with one, unlabelled images drop out. The order of the state is
// kept.
QList<OpenAnswerImage> visibleImages(const OpenQuestionState& state, const QSet<QString>& filters)
{
    if (filters.isEmpty())
        return state.images;
    QList<OpenAnswerImage> shown;
    for (const OpenAnswerImage& image : state.images) {
        if (state.effectiveLabels(image).intersects(filters))
            shown.append(image);
    }
    return shown;
}

// Counts over all images, whatever the filter. An image with two labels counts once for each, so
// the sum can exceed the number of images. Labels without images are absent from the result, so
// read it with value(), which then gives 0.
QHash<QString, int> tagCounts(const OpenQuestionState& state)
{
    QHash<QString, int> counts;
    for (const OpenAnswerImage& image : state.images) {
        for (const QString& id : state.effectiveLabels(image))
            ++counts[id];
    }
    return counts;
}

// Keeps just those filters whose label still exists. A filter left over from a deleted label would
// go on hiding images, and once the last label is gone the filter bar is hidden too, so nobody
// could clear it.
QSet<QString> prunedFilters(const QSet<QString>& filters, const QList<AnswerCategory>& categories)
{
    QSet<QString> kept;
    for (const AnswerCategory& category : categories) {
        if (filters.contains(category.id))
            kept.insert(category.id);
    }
    return kept;
}

// The limits belong to the wider step: 399 gives 2 columns, 400 gives 3, 600 gives 4 and 900 gives
// 5.
int cropColumns(int width)
{
    return width < 400 ? 2 : width < 600 ? 3 : width < 900 ? 4 : 5;
}

// With 3 of 12 images visible the title ends in (3/12) while a filter is on and in (12) without
// one, where the visible count is not used.
QString openAnswersTitle(int visible, int all, bool filtered)
{
    return QStringLiteral("Odpowiedzi otwarte (")
           + (filtered ? QStringLiteral("%1/%2").arg(visible).arg(all) : QString::number(all)) + QLatin1Char(')');
}

// ---- model ------------------------------------------------------------------------------------

void CropGridModel::setImages(QList<OpenAnswerImage> images, QHash<QString, QList<AnswerCategory>> labels)
{
    // Replaces the whole list. The connections to pending crops carry row numbers, so those of the
    // old list must go before the rows are numbered anew. Thumbnails, broken marks and running
    // decodes are kept, as they go by image id; an id must therefore always stand for the same
    // picture.
    beginResetModel();
    for (const auto& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    m_images = std::move(images);
    m_labels = std::move(labels);
    m_rows.clear();
    for (int row = 0; row < m_images.size(); ++row)
        m_rows.insert(m_images[row].id, row);
    for (int row = 0; row < m_images.size(); ++row) {
        const auto& pending = m_images[row].imageData;
        // Only crops still loading need a watch. When one arrives, dataChanged repaints its card,
        // and that paint starts the decoding.
        if (pending && !pending->isReady()) {
            m_watches.append(connect(pending.get(), &PendingCrop::ready, this,
                                     [this, row] { emit dataChanged(index(row), index(row)); }));
        }
    }
    endResetModel();
}

CropGridModel::CropGridModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // The cost is counted in kilobytes, as decode() does when it inserts. Beyond the budget the
    // least recently used thumbnails are dropped and decoded again at their next paint, so the
    // budget should hold at least a screenful of cards.
    m_pixmaps.setMaxCost(kThumbnailBudgetKb);
}

// Never blocks: it returns the cached pixmap, the broken mark, or a default Thumbnail while the
// crop is loading or being decoded. Called from the delegate's paint(), it is the place where
// decoding starts.
CropGridModel::Thumbnail CropGridModel::thumbnail(int row, QSize size)
{
    if (row < 0 || row >= m_images.size())
        return {};
    const OpenAnswerImage& image = m_images[row];
    // Remembered so that data() can answer ShownRole for the size the cards were last painted at.
    // It is set even when the crop has not arrived yet.
    m_paintSize = size;
    if (!image.imageData || !image.imageData->isReady())
        return {};
    const QString key = thumbnailKey(image.id, size);
    if (const QPixmap* cached = m_pixmaps.object(key))
        return {Thumbnail::shown, *cached};
    // Marked by id without a size, because bytes that cannot be read at one size cannot be read at
    // another. This also stops each repaint from trying again.
    if (m_broken.contains(image.id))
        return {Thumbnail::broken, {}};
    // A card may be repainted many times while its decoding runs; the key in this set keeps that
    // to one job per image and size. It goes in before the call because decode() takes it out
    // again when it finishes.
    if (!m_decoding.contains(key)) {
        m_decoding.insert(key);
        // The returned task is dropped and the coroutine runs on by itself, which is why it gets a
        // guarded pointer to the model and not a plain one.
        decode(QPointer<CropGridModel>(this), image.id, image.imageData->bytes(), size);
    }
    return {};
}

// Image 7 on a card of 184×138 gets the key 7:184x138.
QString CropGridModel::thumbnailKey(const QString& id, QSize size)
{
    return QStringLiteral("%1:%2x%3").arg(id).arg(size.width()).arg(size.height());
}

// The parameters are taken by value because the coroutine outlives the call: references to the
// caller's image or size could dangle after the first suspension.
QCoro::Task<> CropGridModel::decode(QPointer<CropGridModel> self, QString id, QByteArray bytes, QSize size)
{
    // Decoding and scaling a screenful of crops in the painter would hold the window still while scrolling.
    auto decoding = async::runOnWorker([bytes, size] {
        // The worker handles QImage only, since QPixmap belongs to the GUI thread. A null image is
        // the signal for unreadable data.
        QImage image;
        if (!image.loadFromData(bytes) || image.isNull())
            return QImage();
        // Expanding makes the smaller side fit exactly and lets the other overhang. The overhang
        // is not cropped here; the delegate centres and clips it.
        return image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    });
    const QImage image = co_await std::move(decoding);
    // The model may have been deleted during the wait. Everything below touches its members and
    // creates a pixmap, so it needs both a living model and the GUI thread.
    if (!self)
        co_return;
    const QString key = thumbnailKey(id, size);
    self->m_decoding.remove(key);
    if (image.isNull()) {
        self->m_broken.insert(id);
    } else {
        const QPixmap pixmap = QPixmap::fromImage(image);
        // Size in kilobytes: 240×120 at 32 bits is 112. The arithmetic is done in 64 bits so that
        // large pixmaps do not overflow, and the minimum of 1 keeps tiny ones from being free and
        // thus unlimited in number.
        const qint64 kb = std::max<qint64>(1, qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8 / 1024);
        // The cache takes ownership of the pointer. The insertion has to come before dataChanged,
        // or the repaint would find nothing and start the same decoding again.
        self->m_pixmaps.insert(key, new QPixmap(pixmap), kb);
    }
    // The row is looked up now because the list may have been replaced during the decoding. An
    // image that is filtered out gives -1 and no signal, but its thumbnail stays cached for when
    // it returns.
    const int row = self->m_rows.value(id, -1);
    if (row >= 0)
        emit self->dataChanged(self->index(row), self->index(row));
}

int CropGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_images.size());
}

QVariant CropGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_images.size())
        return {};
    const OpenAnswerImage& image = m_images[index.row()];
    switch (role) {
    case ImageIdRole:
        return image.id;
    case BytesRole:
        return image.imageData ? image.imageData->bytes() : QByteArray();
    case ReadyRole:
        return image.imageData && image.imageData->isReady();
    // True once the card shows its final picture, be it the crop or the broken symbol. It is false
    // before the first paint, and false again after a change of card size until the crop is
    // decoded for the new one.
    case ShownRole: {
        if (!image.imageData || !image.imageData->isReady() || m_paintSize.isEmpty())
            return false;
        return m_broken.contains(image.id) || m_pixmaps.contains(thumbnailKey(image.id, m_paintSize));
    }
    case LabelsRole:
        return QVariant::fromValue(m_labels.value(image.id));
    case Qt::AccessibleTextRole: {
        QStringList names;
        for (const AnswerCategory& label : m_labels.value(image.id))
            names.append(label.name);
        return names.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

// ---- content ----------------------------------------------------------------------------------

OpenAnswersContent::OpenAnswersContent(std::shared_ptr<OpenQuestionNotifier> holder, OpenAnswerDialogs dialogs,
                                       QWidget* parent)
    : QWidget(parent)
    , m_holder(std::move(holder))
    , m_dialogs(std::move(dialogs))
{
    setObjectName(QStringLiteral("openAnswers"));
    // Handlers the caller left empty get the built-in dialogs, so the code below can call
    // newLabelName, confirmDelete and preview without checking. The two save handlers have no
    // default and stay optional.
    if (!m_dialogs.newLabelName)
        m_dialogs.newLabelName = askNewLabelName;
    if (!m_dialogs.confirmDelete)
        m_dialogs.confirmDelete = confirmLabelDeletion;
    if (!m_dialogs.preview) {
        m_dialogs.preview = [this](QWidget* parentWidget, const QString& imageId) {
            // The bytes are copied once, when the preview opens. An unknown image or one without
            // data leaves them empty, and the preview then shows the broken symbol.
            QByteArray bytes;
            for (const OpenAnswerImage& image : std::as_const(m_state.images)) {
                if (image.id == imageId && image.imageData)
                    bytes = image.imageData->bytes();
            }
            auto* dialog = new CropPreviewDialog(bytes, m_state.categoriesOf(imageId), m_state.categories, m_holder,
                                                 imageId, m_dialogs.newLabelName, parentWidget->window());
            if (m_dialogs.saveImage) {
                // The action is stored inside the dialog, so the plain dialog pointer is valid
                // whenever it runs. This widget is guarded because it could be gone before the
                // dialog.
                dialog->setSaveAction([self = QPointer<OpenAnswersContent>(this), dialog, imageId] {
                    if (self)
                        self->m_dialogs.saveImage(dialog, self->m_state, imageId);
                });
            }
            // open() returns at once and nobody keeps the pointer, so the dialog deletes itself on
            // closing.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
        };
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16 - 12, 0); // the grid's cells carry the right gap
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new icons::IconView(QStringLiteral("image"), 22, colours().primary));
    m_title = unwrappedLabel(QString(), QStringLiteral("font-size: 18px; font-weight: 700;"));
    m_title->setObjectName(QStringLiteral("openTitle"));
    header->addWidget(m_title, 1);
    m_saveAll = iconButton(QStringLiteral("save"), QStringLiteral("Zapisz wszystkie obrazy"), colours().primary);
    m_saveAll->setObjectName(QStringLiteral("saveAll"));
    m_saveAll->setEnabled(bool(m_dialogs.saveAllImages));
    connect(m_saveAll, &QToolButton::clicked, this, [this] {
        if (m_dialogs.saveAllImages)
            m_dialogs.saveAllImages(this, m_state);
    });
    header->addWidget(m_saveAll);
    auto* add = iconButton(QStringLiteral("add"), QStringLiteral("Dodaj etykietę"), colours().primary);
    add->setObjectName(QStringLiteral("addLabel"));
    connect(add, &QToolButton::clicked, this, [this] {
        // An empty result means the user cancelled. Nothing is added to the view here; the chip
        // for the new label appears once setState() brings a state that contains it.
        if (const auto name = m_dialogs.newLabelName(this))
            m_holder->createCategory(*name);
    });
    header->addWidget(add);
    auto* remove = iconButton(QStringLiteral("delete"), QStringLiteral("Usuń etykietę"), colours().error);
    remove->setObjectName(QStringLiteral("removeLabel"));
    connect(remove, &QToolButton::clicked, this, [this] {
        // The list follows the state while the dialog is open.
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Usuń etykietę"));
        dialog.setFixedWidth(420);
        auto* layout = new QVBoxLayout(&dialog);
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(rows);
        auto fill = [this, rows, rowsLayout, &dialog] {
            // Clears the old rows before building the list again. deleteLater() matters because a
            // row's own click handler may still be running when its deletion leads back here.
            while (QLayoutItem* item = rowsLayout->takeAt(0)) {
                if (item->widget())
                    item->widget()->deleteLater();
                delete item;
            }
            if (m_state.categories.isEmpty()) {
                auto* none = unwrappedLabel(QStringLiteral("Brak etykiet"));
                none->setAlignment(Qt::AlignCenter);
                rowsLayout->addWidget(none);
                return;
            }
            rowsLayout->addWidget(unwrappedLabel(QStringLiteral("Kliknij etykietę, aby trwale ją usunąć.")));
            auto* scroll = new QScrollArea;
            scroll->setObjectName(QStringLiteral("deleteLabelList"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* list = new QWidget;
            auto* listLayout = new QVBoxLayout(list);
            listLayout->setContentsMargins(0, 0, 0, 0);
            listLayout->setSpacing(2);
            for (const AnswerCategory& label : std::as_const(m_state.categories)) {
                // Shared by the row and its button. The label is captured by value, since m_state
                // and its list can be replaced while the confirmation is open.
                auto confirm = [this, label, &dialog] {
                    if (m_dialogs.confirmDelete(&dialog, label))
                        m_holder->deleteCategory(label.id);
                };
                auto* row = new ClickableFrame;
                row->setObjectName(QStringLiteral("deleteLabelRow"));
                row->setAccessibleName(label.name);
                row->onActivate = confirm;
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(8, 4, 4, 4);
                line->addWidget(new icons::IconView(QStringLiteral("circle"), 12, label.color));
                line->addWidget(unwrappedLabel(label.name), 1);
                auto* button = iconButton(QStringLiteral("delete"), QStringLiteral("Usuń na stałe"), colours().error);
                button->setObjectName(QStringLiteral("deleteLabelButton"));
                connect(button, &QToolButton::clicked, &dialog, confirm);
                line->addWidget(button);
                listLayout->addWidget(row);
            }
            listLayout->addStretch(1);
            scroll->setWidget(list);
            // Each label is given 44 pixels, plus 8, up to 320: three labels ask for 140, and from
            // eight on (360) the limit applies and the list scrolls.
            scroll->setMinimumHeight(std::min(320, int(m_state.categories.size()) * 44 + 8));
            rowsLayout->addWidget(scroll);
            (void)rows;
        };
        fill();
        // The list is filled from m_state and not from the holder, so for the same change
        // setState() has to run before this slot.
        const auto follow = connect(m_holder.get(), &di::AsyncStateHolder::changed, &dialog, fill);
        auto* buttons = new QDialogButtonBox;
        buttons->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.exec();
        // The slot refers to the local dialog and its rows, so the link is cut before they go out
        // of scope.
        disconnect(follow);
    });
    header->addWidget(remove);
    column->addLayout(header);

    m_filterBar = new QWidget;
    m_filterBar->setObjectName(QStringLiteral("tagFilterBar"));
    // rebuildFilterBar() casts this widget's layout to FlowLayout without a check, so the type
    // must not change here alone.
    new FlowLayout(8, 8, m_filterBar);
    column->addWidget(m_filterBar);

    // Stands in the same place as the grid; refresh() makes exactly one of the two visible.
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("noAnswers"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(new icons::IconView(QStringLiteral("broken_image"), 48, colours().onSurfaceVariant), 0,
                           Qt::AlignHCenter);
    auto* none = unwrappedLabel(QStringLiteral("Brak odpowiedzi do wyświetlenia"), QStringLiteral("font-size: 15px;"));
    none->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(none);
    emptyLayout->addStretch();
    column->addWidget(m_empty, 1);

    m_model = new CropGridModel;
    m_model->setParent(this);
    m_grid = new QListView;
    m_grid->setObjectName(QStringLiteral("cropGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    // All cards have the size of a grid cell, which lets the list skip measuring each one.
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSpacing(0);
    m_grid->setMouseTracking(true);
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new CropDelegate(m_grid, m_model));
    m_grid->setCursor(Qt::PointingHandCursor);
    // The preview is asked for by image id, not by row, because rows are renumbered with every new
    // state or filter.
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        m_dialogs.preview(this, index.data(CropGridModel::ImageIdRole).toString());
    });
    m_grid->viewport()->installEventFilter(this);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &OpenAnswersContent::prioritiseVisible);
    column->addWidget(m_grid, 1);
}

void OpenAnswersContent::setState(const OpenQuestionState& state)
{
    // Filters are pruned before the redraw so that the title, the grid and the chips all work from
    // labels that still exist.
    m_state = state;
    if (!m_filters.isEmpty())
        m_filters = prunedFilters(m_filters, m_state.categories);
    refresh();
}

void OpenAnswersContent::toggleFilter(const QString& labelId)
{
    // Several filters can be on at once; each one added widens the selection, as an image needs
    // only one of them.
    if (m_filters.contains(labelId))
        m_filters.remove(labelId);
    else
        m_filters.insert(labelId);
    refresh();
}

void OpenAnswersContent::clearFilter()
{
    if (m_filters.isEmpty())
        return;
    m_filters.clear();
    refresh();
}

void OpenAnswersContent::refresh()
{
    // The order matters at the end: prioritiseVisible() reads card positions, so the model must be
    // filled, the grid made visible and its cell size set before it runs.
    const QList<OpenAnswerImage> shown = visibleImages(m_state, m_filters);
    m_title->setText(openAnswersTitle(int(shown.size()), int(m_state.images.size()), !m_filters.isEmpty()));
    m_saveAll->setVisible(!m_state.images.isEmpty());
    QHash<QString, QList<AnswerCategory>> labels;
    for (const OpenAnswerImage& image : shown)
        labels.insert(image.id, m_state.categoriesOf(image));
    m_model->setImages(shown, labels);
    m_empty->setVisible(shown.isEmpty());
    m_grid->setVisible(!shown.isEmpty());
    rebuildFilterBar();
    layOutGrid();
    prioritiseVisible();
}

void OpenAnswersContent::rebuildFilterBar()
{
    auto* flow = static_cast<FlowLayout*>(m_filterBar->layout());
    // A click on a chip leads here through toggleFilter() while that chip is still sending its
    // signal, so the old chips are deleted later and not on the spot.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_filterBar->setVisible(!m_state.categories.isEmpty());
    if (m_state.categories.isEmpty())
        return;
    const QHash<QString, int> counts = tagCounts(m_state);
    auto chip = [this](const QString& text, bool selected, const QColor& colour) {
        auto* button = new QPushButton(text, m_filterBar);
        button->setCheckable(true);
        button->setChecked(selected);
        // The chip is filled with its colour when selected and fully transparent otherwise, where
        // only the border shows the colour.
        QColor background = colour;
        background.setAlphaF(selected ? 1.0 : 0.0);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px; "
                           "color: %2; background: %3; }")
                .arg(colour.name(), selected ? QStringLiteral("white") : colours().onSurface.name(),
                     background.name(QColor::HexArgb)));
        return button;
    };
    auto* all = chip(QStringLiteral("Wszystkie"), m_filters.isEmpty(), colours().primary);
    all->setObjectName(QStringLiteral("filterAll"));
    connect(all, &QPushButton::clicked, this, &OpenAnswersContent::clearFilter);
    m_filterBar->layout()->addWidget(all);
    for (const AnswerCategory& label : std::as_const(m_state.categories)) {
        auto* button = chip(buttonText(label.name) + QStringLiteral(" (%1)").arg(counts.value(label.id)),
                            m_filters.contains(label.id), label.color);
        button->setObjectName(QStringLiteral("filterChip"));
        button->setProperty("labelId", label.id);
        button->setIcon(icons::icon(QStringLiteral("circle"), label.color));
        button->setToolTip(QStringLiteral("Prawy przycisk myszy: usuń etykietę"));
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // The id is copied into the handler, as the loop variable and the list it comes from do
        // not outlast this call or the next state.
        connect(button, &QPushButton::clicked, this, [this, id = label.id] { toggleFilter(id); });
        connect(button, &QPushButton::customContextMenuRequested, this, [this, label] {
            if (m_dialogs.confirmDelete(this, label))
                m_holder->deleteCategory(label.id);
        });
        m_filterBar->layout()->addWidget(button);
    }
}

void OpenAnswersContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutGrid();
}

bool OpenAnswersContent::eventFilter(QObject* watched, QEvent* event)
{
    // Columns follow the grid's own width, which settles after this widget's.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize) {
        // Reached before the viewport handles its own resize. The event is passed on afterwards,
        // so the list still lays itself out. A new size can also bring other cards into view,
        // hence the new order of loading.
        layOutGrid();
        prioritiseVisible();
    }
    return QWidget::eventFilter(watched, event);
}

void OpenAnswersContent::layOutGrid()
{
    // At a width of 800 with a scroll bar of 16 there are 4 columns: room is 784, a card is (784 -
    // 48) / 4 = 184 wide and 184 * 3 / 4 = 138 high, and a grid cell is 196×150. Four cells fill
    // the 784 exactly.
    const int width = m_grid->viewport()->width();
    const int columns = cropColumns(width);
    // The list wraps a row that would reach under a scroll bar, so leave its room.
    const int room = width - m_grid->verticalScrollBar()->sizeHint().width();
    // The floor of 40 keeps the size positive while the grid has little or no width, as before the
    // first layout.
    const int cell = std::max(40, (room - columns * kGap) / columns);
    const QSize grid(cell + kGap, cell * 3 / 4 + kGap);
    m_columns = columns;
    // Setting the grid size makes the list lay out all its items, so this is skipped when nothing
    // changed; it also keeps resize events from setting off needless layouts.
    if (m_grid->gridSize() != grid)
        m_grid->setGridSize(grid);
}

void OpenAnswersContent::prioritiseVisible()
{
    // Crops of the cards on screen load first, last visible first so the top ends up at the front.
    const QRect area = m_grid->viewport()->rect();
    // The point lies slightly inside the corner so that it falls on a card and not on its edge.
    // With an empty grid there is no card there and nothing is reordered.
    const QModelIndex first = m_grid->indexAt(area.topLeft() + QPoint(2, 2));
    if (!first.isValid())
        return;
    QList<QString> ids;
    for (int row = first.row(); row < m_model->rowCount(); ++row) {
        const QRect rect = m_grid->visualRect(m_model->index(row));
        // Rows run from top to bottom, so the first card that starts below the visible area ends
        // the search; partly visible cards are included.
        if (rect.top() > area.bottom())
            break;
        ids.append(m_model->imageAt(row).id);
    }
    // With rows 4 to 7 on screen the calls go 7, 6, 5, 4, which leaves 4 first in line.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        m_holder->prioritise(*it);
}

// ---- preview and dialogs ----------------------------------------------------------------------

CropPreviewDialog::CropPreviewDialog(QByteArray bytes, QList<AnswerCategory> selected, QList<AnswerCategory> available,
                                     std::shared_ptr<OpenQuestionNotifier> holder, QString imageId,
                                     std::function<std::optional<QString>(QWidget*)> newLabelName, QWidget* parent)
    : QDialog(parent)
    , m_holder(std::move(holder))
    , m_imageId(std::move(imageId))
    , m_newLabelName(std::move(newLabelName))
    , m_available(std::move(available))
{
    setObjectName(QStringLiteral("cropPreview"));
    setWindowTitle(QStringLiteral("Podgląd odpowiedzi"));
    setModal(true);
    // The dialog keeps its own set of chosen ids and its own list of labels. choose() updates them
    // together with the holder, so the chips do not wait for a new state.
    for (const AnswerCategory& label : selected)
        m_selected.insert(label.id);
    setStyleSheet(QStringLiteral("#cropPreview { background: black; } #previewBar { background: #1c1c1c; } "
                                 "#previewBar QLabel { color: white; }"));
    // Opens over the whole area of the parent's window, so the crop gets as much room as the
    // window has.
    if (parent != nullptr)
        setGeometry(parent->window()->geometry());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget;
    top->setObjectName(QStringLiteral("previewBar"));
    top->setAttribute(Qt::WA_StyledBackground);
    auto* topRow = new QHBoxLayout(top);
    auto* close = iconButton(QStringLiteral("close"), QStringLiteral("Zamknij"), Qt::white);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    topRow->addWidget(close);
    auto* title =
        unwrappedLabel(QStringLiteral("Podgląd odpowiedzi"), QStringLiteral("font-size: 16px; font-weight: 700;"));
    title->setAlignment(Qt::AlignCenter);
    topRow->addWidget(title, 1);
    auto* save = iconButton(QStringLiteral("save"), QStringLiteral("Zapisz obraz"), Qt::white);
    save->setObjectName(QStringLiteral("saveImage"));
    save->setEnabled(false); // until the screen hands in the save action
    connect(save, &QToolButton::clicked, this, [this] {
        if (m_save)
            m_save();
    });
    topRow->addWidget(save);
    auto* reset = iconButton(QStringLiteral("restart_alt"), QStringLiteral("Resetuj przybliżenie"), Qt::white);
    connect(reset, &QToolButton::clicked, this, &CropPreviewDialog::resetZoom);
    topRow->addWidget(reset);
    column->addWidget(top);

    auto* scene = new QGraphicsScene(this);
    QPixmap pixmap;
    // Empty or unreadable bytes put a symbol into the scene instead, so the view always has
    // content to fit and zoom.
    if (!pixmap.loadFromData(bytes))
        pixmap = icons::iconPixmap(u"broken_image", 120, QColor(0xFF9E9E9E));
    scene->addPixmap(pixmap);
    auto* view = new ZoomView(scene);
    view->setObjectName(QStringLiteral("previewImage"));
    // Fixes the area that ZoomView measures for its fit and centres on: exactly the picture.
    view->setSceneRect(scene->itemsBoundingRect());
    // Visible bars would take room from the viewport and so change the fit while zooming. Panning
    // by hand works without them.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setRenderHint(QPainter::SmoothPixmapTransform);
    view->setBackgroundBrush(Qt::black);
    view->setFrameShape(QFrame::NoFrame);
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    view->onReset = [this] { resetZoom(); };
    // Kept as the base type because ZoomView is local to this source file. zoom(), setZoom() and
    // resetZoom() cast it back unchecked, so it must remain a ZoomView.
    m_view = view;
    column->addWidget(view, 1);

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("previewBar"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->addWidget(unwrappedLabel(QStringLiteral("Kategorie:"), QStringLiteral("font-weight: 700;")));
    auto* trigger = new ClickableFrame;
    trigger->setObjectName(QStringLiteral("categorySelector"));
    trigger->setAccessibleName(QStringLiteral("Kategorie"));
    trigger->setStyleSheet(QStringLiteral("QFrame#categorySelector { border: 1px solid #777; border-radius: 14px; }"
                                          "QFrame#categorySelector:focus { border: 2px solid white; }"));
    trigger->onActivate = [this] { openMenu(); };
    auto* triggerRow = new QHBoxLayout(trigger);
    triggerRow->setContentsMargins(10, 5, 6, 5);
    triggerRow->setSpacing(6);
    m_chips = new QWidget;
    new FlowLayout(6, 4, m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    triggerRow->addWidget(m_chips, 1);
    triggerRow->addWidget(new icons::IconView(QStringLiteral("arrow_drop_down"), 20, Qt::white), 0, Qt::AlignVCenter);
    m_selector = trigger;
    bottomColumn->addWidget(m_selector, 0, Qt::AlignLeft);
    column->addWidget(bottom);
    // Comes last because it fills m_chips and describes m_selector, which both have to exist by
    // now.
    showSelection();
}

double CropPreviewDialog::zoom() const
{
    return static_cast<ZoomView*>(m_view)->zoom();
}

void CropPreviewDialog::setZoom(double zoom)
{
    static_cast<ZoomView*>(m_view)->setZoom(zoom);
}

void CropPreviewDialog::setSaveAction(std::function<void()> save)
{
    // The button is found by its object name and follows the action: an empty function disables it
    // again.
    m_save = std::move(save);
    if (auto* button = findChild<QToolButton*>(QStringLiteral("saveImage")))
        button->setEnabled(bool(m_save));
}

void CropPreviewDialog::resetZoom()
{
    static_cast<ZoomView*>(m_view)->reset();
}

void CropPreviewDialog::choose(const QString& value)
{
    // Takes a label id and switches it on or off, or takes kAddNew and asks for a name first. An
    // empty value is ignored.
    if (value.isEmpty())
        return;
    if (value == kAddNew) {
        const auto name = m_newLabelName ? m_newLabelName(this) : askNewLabelName(this);
        if (!name)
            return;
        QPointer<CropPreviewDialog> self(this);
        // The answer may arrive after the dialog has closed and deleted itself, hence the guarded
        // pointer. If no label comes back, the selection stays as it was.
        m_holder->createAndAssignCategory(m_imageId, *name).then([self](std::optional<AnswerCategory> created) {
            if (!self || !created)
                return;
            // The returned label may already be in the list; adding it twice would give two chips
            // and two menu entries for one id.
            const bool known = std::any_of(self->m_available.begin(), self->m_available.end(),
                                           [&](const AnswerCategory& label) { return label.id == created->id; });
            if (!known)
                self->m_available.append(*created);
            self->m_selected.insert(created->id);
            self->showSelection();
        });
        return;
    }
    if (m_selected.contains(value)) {
        // The chips change first and the holder is told afterwards, so the click shows its effect
        // without waiting for the change to be stored.
        m_selected.remove(value);
        showSelection();
        m_holder->removeCategory(m_imageId, value);
    } else {
        m_selected.insert(value);
        showSelection();
        m_holder->addCategory(m_imageId, value);
    }
}

void CropPreviewDialog::showSelection()
{
    auto* flow = static_cast<FlowLayout*>(m_chips->layout());
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Chips and names follow the order of m_available, not the order of clicking. A selected id
    // that is missing from that list shows neither, so a new label must be added to the list
    // before it is selected.
    const QStringList names = selectedNames();
    if (names.isEmpty()) {
        auto* none = unwrappedLabel(QStringLiteral("Kategoria"), QStringLiteral("color: white;"));
        none->setObjectName(QStringLiteral("categoryPlaceholder"));
        flow->addWidget(none);
    }
    for (const AnswerCategory& label : std::as_const(m_available)) {
        if (m_selected.contains(label.id))
            flow->addWidget(labelChip(label));
    }
    // The trigger is the one element that takes the focus, so the selection is read out through
    // its description and not chip by chip.
    m_selector->setAccessibleDescription(names.isEmpty() ? QStringLiteral("Kategoria")
                                                         : names.join(QStringLiteral(", ")));
}

QStringList CropPreviewDialog::selectedNames() const
{
    QStringList names;
    for (const AnswerCategory& label : std::as_const(m_available)) {
        if (m_selected.contains(label.id))
            names.append(label.name);
    }
    return names;
}

QMenu* CropPreviewDialog::openMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("categoryMenu"));
    // popup() returns while the menu is still open, so the menu deletes itself on closing. The
    // pointer returned from here is valid only until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Every entry 48 pixels high.
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 6px 24px 6px 12px; }"));
    // Built anew at each opening, so it includes labels created in this dialog and has the current
    // check marks. The check mark itself is never read back: choose() decides from m_selected.
    for (const AnswerCategory& label : std::as_const(m_available)) {
        auto* action = menu->addAction(icons::icon(QStringLiteral("circle"), label.color), buttonText(label.name));
        action->setCheckable(true);
        action->setChecked(m_selected.contains(label.id));
        connect(action, &QAction::triggered, this, [this, id = label.id] { choose(id); });
    }
    menu->addSeparator();
    auto* addNew = menu->addAction(icons::icon(QStringLiteral("add_circle_outline"), colours().primary),
                                   QStringLiteral("Dodaj nową etykietę"));
    connect(addNew, &QAction::triggered, this, [this] { choose(kAddNew); });
    // Placed 60 pixels above the trigger, over the image rather than off the bottom of the screen.
    menu->popup(m_selector->mapToGlobal(QPoint(0, -60)));
    return menu;
}

std::optional<QString> askNewLabelName(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Nowa etykieta"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(dialogTitle(QStringLiteral("Nowa etykieta")));
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Nazwa etykiety..."));
    field->addAction(icons::icon(QStringLiteral("label"), colours().onSurfaceVariant), QLineEdit::LeadingPosition);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    auto* add = buttons->addButton(QStringLiteral("Dodaj"), QDialogButtonBox::AcceptRole);
    // Starts disabled because the field is empty and textChanged has not fired yet. From then on
    // it follows the text, and spaces alone do not count as a name.
    add->setEnabled(false);
    QObject::connect(field, &QLineEdit::textChanged, add,
                     [add](const QString& text) { add->setEnabled(!text.trimmed().isEmpty()); });
    // Return in the field takes its own path past the button, so the check for a blank name is
    // repeated here.
    QObject::connect(field, &QLineEdit::returnPressed, &dialog, [&dialog, field] {
        if (!field->text().trimmed().isEmpty())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // Cancel, Escape and closing the window all end here without a name. Otherwise the trimmed
    // text is returned, so a name typed with spaces around it loses them.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString name = field->text().trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

bool confirmLabelDeletion(QWidget* parent, const AnswerCategory& label)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Usunąć etykietę?"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(dialogTitle(QStringLiteral("Usunąć etykietę?")));
    auto* text = unwrappedLabel(
        QStringLiteral("Etykieta „") + label.name
        + QStringLiteral("” zostanie usunięta ze wszystkich odpowiedzi. Tej operacji nie można cofnąć."));
    // The shared helper leaves wrapping off; this sentence contains a name of any length and would
    // otherwise stretch the dialog.
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    QPushButton* remove = buttons->addButton(QStringLiteral("Usuń"), QDialogButtonBox::AcceptRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    remove->setProperty("variant", QStringLiteral("filledError"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Only the delete button gives true; cancelling, Escape and closing the window count as no.
    // The deletion itself is left to the caller.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace veskar::results
