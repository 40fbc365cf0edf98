/*
 * Builds the editing column of a survey form and keeps it in step with the state held by
 * CreatingNotifier. An edit travels in a circle: a widget signal calls the notifier, its changed
 * signal runs TemplateCreationPanel::sync, and that refreshes the panel's own fields and then
 * calls sync on the card of each question. Cards and answer rows are matched to the state by uid
 * and reused, so focus and half-typed text survive an edit made elsewhere. Writing state back into
 * a field must not count as an edit: line edits report through textEdited, which setText does not
 * emit, and the description compares with the state before it reports.
 */
#include "features/creator/presentation/CreatorPanel.h"

#include "core/PolishCount.h"
#include "features/creator/application/CreatingNotifier.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veskar::creator {

namespace {

const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

// Text and background of the badge on a finished question; the badge of an unfinished one takes
// its pair from the colour scheme.
const QColor kPositiveText(0xFF18794E);
const QColor kPositiveSurface(0xFFEAF7EF);
// Serves twice: as the tooltip of the disabled type B button and, with a further sentence
// appended, as the note under the buttons when the state already holds a linked survey.
const QString kTypeBUnavailable = QStringLiteral("Tworzenie ankiet typu B jest tymczasowo niedostępne.");

using theme::plainLabel;

// The label starts hidden, so a form without errors keeps no empty line for it; showError later
// fills and reveals it.
QLabel* errorLabel(QWidget* parent)
{
    auto* label = plainLabel(QString(), "bodySmall", parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colors().error.name()));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// An empty optional means there is no error, which clears and hides the label. The field may be
// null where a message concerns a group of widgets rather than one input, as with a card's answers
// as a whole.
void showError(QLabel* label, QLineEdit* field, const std::optional<QString>& message)
{
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
    if (field != nullptr)
        theme::setStyleProperty(field, "error", message.has_value());
}

// The last enumerator breaks out to the final return, so each path yields an icon. Leaving out a
// default case lets the compiler warn when a new question type is not handled here.
QString typeIcon(QuestionType type)
{
    switch (type) {
    case QuestionType::open:
        return QStringLiteral("edit_note");
    case QuestionType::multiNumeric:
        return QStringLiteral("tag");
    case QuestionType::multiLabelWithCode:
        break;
    }
    return QStringLiteral("checklist");
}

// Wording for the drop-down entries. It is longer than the card heading from questionTypeTitle, so
// a change of terms has to be made in both.
QString typeEntry(QuestionType type)
{
    switch (type) {
    case QuestionType::open:
        return QStringLiteral("Pytanie otwarte");
    case QuestionType::multiNumeric:
        return QStringLiteral("Pytanie zamknięte – skala numeryczna");
    case QuestionType::multiLabelWithCode:
        break;
    }
    return QStringLiteral("Pytanie zamknięte – odpowiedzi tekstowe z kodem");
}

// Sets the order of the drop-down entries. Selection goes by the enum value stored with each entry
// and not by its index, so the order can change freely.
constexpr QuestionType kTypes[] = {QuestionType::open, QuestionType::multiNumeric, QuestionType::multiLabelWithCode};

// The button carries a glyph and no text, so the tooltip is its only wording. Answer rows pass an
// empty one and let sync choose it, because it depends on how many answers there are.
QPushButton* iconButton(const QString& glyph, const QString& tip, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(icons::icon(glyph, colour));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setProperty("variant", QStringLiteral("text"));
    button->setFixedSize(32, 32);
    return button;
}

// Parses a whole decimal number after trimming. " 7 " gives 7 and "-3" gives -3, while an empty
// text, "7a" or a number too large for int gives no value instead of 0.
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Callers that change the subtitle later pass subtitleOut to receive its label; those with a fixed
// subtitle pass null. The label belongs to the returned box.
QWidget* sectionHeading(const QString& number, const QString& title, QLabel** subtitleOut, const QString& subtitle,
                        QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* num = plainLabel(number, "titleLarge", box);
    num->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(colors().primary.name()));
    row->addWidget(num, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title, "titleMedium", box));
    auto* sub = plainLabel(subtitle, "bodySmall", box);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    if (subtitleOut != nullptr)
        *subtitleOut = sub;
    return box;
}

/// A question's delete confirmation.
class DeleteQuestionDialog : public QDialog
{
public:
    // The dialog only reports the choice through accepted or rejected. Removing the question is
    // left to whoever opened it.
    explicit DeleteQuestionDialog(QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("deleteQuestionDialog"));
        setWindowTitle(QStringLiteral("Usuń pytanie"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->addWidget(plainLabel(QStringLiteral("Usuń pytanie"), "titleLarge", this));
        auto* text = plainLabel(QStringLiteral("Czy na pewno chcesz usunąć to pytanie? Tej operacji nie można cofnąć."),
                                "bodyMedium", this);
        text->setWordWrap(true);
        column->addWidget(text);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
        cancel->setObjectName(QStringLiteral("cancelDelete"));
        cancel->setProperty("variant", QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
        auto* remove = new QPushButton(QStringLiteral("Usuń"), this);
        remove->setObjectName(QStringLiteral("confirmDelete"));
        remove->setProperty("variant", QStringLiteral("text"));
        remove->setStyleSheet(QStringLiteral("color: %1;").arg(colors().error.name()));
        connect(remove, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(remove);
        column->addLayout(buttons);
    }
};

} // namespace

// Joins the counted noun, whose form questionCountText picks, with a fixed hint about the preview.
QString questionCountLine(int count)
{
    return questionCountText(count) + QStringLiteral(" · pytania widzisz od razu na podglądzie obok");
}

// Short name of the type for the card's heading; the drop-down uses the longer wording of
// typeEntry.
QString questionTypeTitle(QuestionType type)
{
    switch (type) {
    case QuestionType::open:
        return QStringLiteral("Pytanie otwarte");
    case QuestionType::multiNumeric:
        return QStringLiteral("Skala numeryczna");
    case QuestionType::multiLabelWithCode:
        break;
    }
    return QStringLiteral("Odpowiedzi zamknięte");
}

// Takes the child over as its own, so deleting the wrapper deletes the child too. The index is the
// place in the entrance sequence and sets how long the child waits before it fades in.
StaggeredAnimationWrapper::StaggeredAnimationWrapper(QWidget* child, int index, QWidget* parent)
    : QWidget(parent)
    , m_child(child)
    , m_index(index)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    child->setParent(this);
    column->addWidget(child);
}

// Plays the entrance once: the child starts transparent and 15 px low, waits for its turn, then
// fades in while it rises to its place.
void StaggeredAnimationWrapper::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears, for instance after its page was hidden.
    // The flag keeps the entrance from playing again.
    if (m_started)
        return;
    m_started = true;
    // Once installed, the effect belongs to the child, and setGraphicsEffect(nullptr) deletes it.
    // The raw pointer held by the lambdas below may therefore not be used after that call.
    auto* fade = new QGraphicsOpacityEffect(m_child);
    fade->setOpacity(0);
    m_child->setGraphicsEffect(fade);
    layout()->setContentsMargins(0, 15, 0, 0);
    QPointer<StaggeredAnimationWrapper> self(this);
    // The delay grows with the index: 0 starts on the next pass of the event loop, 3 waits three
    // steps. Naming this object as the context drops the call if the wrapper is destroyed first.
    QTimer::singleShot(m_index * kStepMs, this, [self, fade] {
        // If the wrapper was hidden while it waited, there is no animation to run; taking the
        // effect off keeps the child from staying transparent.
        if (!self || !self->isVisible()) {
            if (self)
                self->m_child->setGraphicsEffect(nullptr);
            return;
        }
        auto* entrance = new QVariantAnimation(self);
        entrance->setDuration(kDurationMs);
        entrance->setStartValue(0.0);
        entrance->setEndValue(1.0);
        connect(entrance, &QVariantAnimation::valueChanged, self, [self, fade](const QVariant& v) {
            // One value drives both properties. At t = 0.5 the child is half opaque and the top
            // margin is qRound(7.5) = 8 px; at t = 1 the margin is 0.
            const qreal t = v.toReal();
            fade->setOpacity(t);
            self->layout()->setContentsMargins(0, qRound(15 * (1 - t)), 0, 0);
        });
        // The last valueChanged comes before finished, so nothing touches the effect once it is
        // deleted here. Without it the child paints directly again instead of through an offscreen
        // image.
        connect(entrance, &QVariantAnimation::finished, self, [self] {
            self->layout()->setContentsMargins(0, 0, 0, 0);
            self->m_child->setGraphicsEffect(nullptr);
        });
        entrance->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Builds the parts that all question types share. The part that depends on the type sits in
// m_editorHost and is made by buildEditor, which sync calls. The card stores only the uid and
// finds its question in the notifier's state each time.
QuestionCard::QuestionCard(std::shared_ptr<CreatingNotifier> editor, QString uid, QWidget* parent)
    : QFrame(parent)
    , m_editor(std::move(editor))
    , m_uid(std::move(uid))
{
    setObjectName(QStringLiteral("questionCard"));
    // The card paints its own body in paintEvent, so no style sheet background is wanted beneath
    // it.
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QHBoxLayout(this);
    // The shadow room is added to the ordinary margins so that the contents stay inside the
    // painted body; paintEvent takes the same room off again to find that body.
    outer->setContentsMargins(QMargins(18, 16, 18, 16) + kShadowRoom);
    outer->setSpacing(14);
    // Border, stripe and shadow follow the activation over 180 ms.
    m_activation = new QVariantAnimation(this);
    m_activation->setDuration(kActivationMs);
    // The animation only moves a number between 0 and 1. paintEvent derives the shadow, the stripe
    // and the border from it, so a repaint is all that each step needs.
    connect(m_activation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_activeProgress = value.toReal();
        update();
    });

    auto* rail = new QVBoxLayout;
    m_rail = plainLabel(QString(), "titleMedium", this);
    m_rail->setObjectName(QStringLiteral("ordinal"));
    m_rail->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(colors().primary.name()));
    rail->addWidget(m_rail, 0, Qt::AlignHCenter);
    auto* line = new QFrame(this);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colors().outlineVariant.name()));
    rail->addWidget(line, 1, Qt::AlignHCenter);
    outer->addLayout(rail);

    auto* column = new QVBoxLayout;
    m_column = column;
    column->setSpacing(10);
    // Type icon and titles, then badge and buttons: one row, or two on a card too narrow for both.
    auto* header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_header = header;
    header->setSpacing(8);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(10);
    // The icon here is a placeholder until the sync at the end of the constructor sets the one for
    // the real type.
    m_typeIcon = new icons::IconView(typeIcon(QuestionType::open), 22, colors().primary, this);
    m_typeIcon->setObjectName(QStringLiteral("typeIcon"));
    m_titleRow->addWidget(m_typeIcon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_caption = plainLabel(QString(), "labelSmall", this);
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    titles->addWidget(m_caption);
    m_typeTitle = plainLabel(QString(), "titleSmall", this);
    m_typeTitle->setObjectName(QStringLiteral("typeTitle"));
    titles->addWidget(m_typeTitle);
    m_titleRow->addLayout(titles, 1);
    header->addLayout(m_titleRow, 1);
    m_headerActions = new QWidget(this);
    m_headerActions->setObjectName(QStringLiteral("headerActions"));
    auto* actions = new QHBoxLayout(m_headerActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_ready = plainLabel(QString(), "labelSmall", m_headerActions);
    m_ready->setObjectName(QStringLiteral("readyBadge"));
    actions->addWidget(m_ready);
    m_up = iconButton(QStringLiteral("arrow_upward"), QStringLiteral("Przenieś wyżej"), colors().onSurfaceVariant,
                      m_headerActions);
    m_up->setObjectName(QStringLiteral("moveUp"));
    m_down = iconButton(QStringLiteral("arrow_downward"), QStringLiteral("Przenieś niżej"), colors().onSurfaceVariant,
                        m_headerActions);
    m_down->setObjectName(QStringLiteral("moveDown"));
    m_duplicate = iconButton(QStringLiteral("content_copy"), QStringLiteral("Duplikuj pytanie"),
                             colors().onSurfaceVariant, m_headerActions);
    m_duplicate->setObjectName(QStringLiteral("duplicate"));
    m_delete =
        iconButton(QStringLiteral("delete_outline"), QStringLiteral("Usuń pytanie"), colors().error, m_headerActions);
    m_delete->setObjectName(QStringLiteral("deleteQuestion"));
    for (auto* b : {m_up, m_down, m_duplicate, m_delete})
        actions->addWidget(b);
    header->addWidget(m_headerActions);
    // Moves are given as an offset, -1 up and 1 down. The card does not move itself: the panel
    // reorders the cards when the notifier reports the change.
    connect(m_up, &QPushButton::clicked, this, [this] { m_editor->moveQuestion(m_uid, -1); });
    connect(m_down, &QPushButton::clicked, this, [this] { m_editor->moveQuestion(m_uid, 1); });
    connect(m_duplicate, &QPushButton::clicked, this, [this] { m_editor->duplicateQuestion(m_uid); });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        auto* dialog = new DeleteQuestionDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The slot works from its own copies of the notifier pointer and the uid and not from the
        // card's members, because the removal it starts is what retires this card.
        auto holder = m_editor;
        connect(dialog, &QDialog::accepted, this, [holder, uid = m_uid] { holder->removeQuestion(uid); });
        // open returns at once and runs no nested event loop, so the result arrives through
        // accepted. The dialog has to outlive this function and deletes itself on closing.
        dialog->open();
    });
    column->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setProperty("divider", true);
    column->addWidget(divider);

    // The layout selector stands beside the drop-down only where both fit at their widths.
    auto* settings = new QBoxLayout(QBoxLayout::LeftToRight);
    m_settings = settings;
    settings->setSpacing(16);
    auto* typeColumn = new QVBoxLayout;
    typeColumn->addWidget(plainLabel(QStringLiteral("Rodzaj pytania"), "labelLarge", this));
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("questionType"));
    m_type->setMaximumWidth(430);
    // Sized to its longest entry the drop-down would hold the whole card wide on a narrow panel.
    m_type->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_type->setMinimumContentsLength(12);
    // Each entry carries its enum value as item data. The handler below reads the type back from
    // it, and sync uses it to find the entry to select.
    for (QuestionType t : kTypes)
        m_type->addItem(typeEntry(t), int(t));
    // activated fires only when the user picks an entry. With currentIndexChanged, the
    // setCurrentIndex call in sync would be reported back as an edit.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        m_editor->updateQuestion(m_uid, std::nullopt, QuestionType(m_type->itemData(index).toInt()));
    });
    typeColumn->addWidget(m_type);
    settings->addLayout(typeColumn, 1);
    m_layoutBox = new QWidget(this);
    // The width is fixed because arrange relies on it twice: for the height of the wrapped note
    // and for the narrowest width of the card.
    m_layoutBox->setFixedWidth(240);
    auto* layoutColumn = new QVBoxLayout(m_layoutBox);
    layoutColumn->setContentsMargins(0, 0, 0, 0);
    layoutColumn->addWidget(plainLabel(QStringLiteral("Układ odpowiedzi"), "labelLarge", m_layoutBox));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(4);
    // Button ids are the AnswerLayout values, which lets sync find the button for a stored layout
    // without a table.
    m_layoutGroup = new QButtonGroup(m_layoutBox);
    m_layoutGroup->setExclusive(true);
    const std::pair<AnswerLayout, std::pair<const char*, const char*>> layouts[] = {
        {AnswerLayout::vertical, {"Pionowo", "view_agenda"}},
        {AnswerLayout::horizontal, {"Poziomo", "view_column"}}};
    for (const auto& [value, texts] : layouts) {
        auto* segment = new QPushButton(QString::fromUtf8(texts.first), m_layoutBox);
        segment->setIcon(icons::icon(QString::fromLatin1(texts.second), colors().primary));
        segment->setCheckable(true);
        segment->setProperty("variant", QStringLiteral("chip"));
        segment->setToolTip(QStringLiteral("Odpowiedzi w poziomie zawijają się do kolejnego wiersza."));
        m_layoutGroup->addButton(segment, int(value));
        segments->addWidget(segment);
        // clicked comes from the user and is not emitted by the setChecked call in sync. The init
        // capture copies the value because C++17 does not allow a structured binding to be
        // captured by name.
        connect(segment, &QPushButton::clicked, this,
                [this, v = value] { m_editor->updateQuestion(m_uid, std::nullopt, std::nullopt, v); });
    }
    layoutColumn->addLayout(segments);
    m_layoutNote = plainLabel(QStringLiteral("Układ dotyczy PDF i podglądu. Lista w edytorze pozostaje pionowa."),
                              "bodySmall", m_layoutBox);
    m_layoutNote->setObjectName(QStringLiteral("layoutNote"));
    m_layoutNote->setWordWrap(true);
    m_layoutNote->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    layoutColumn->addWidget(m_layoutNote);
    settings->addWidget(m_layoutBox, 0, Qt::AlignTop | Qt::AlignLeft);
    column->addLayout(settings);

    column->addWidget(plainLabel(QStringLiteral("Treść pytania"), "labelLarge", this));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("questionText"));
    m_text->setPlaceholderText(QStringLiteral("Np. Jak oceniasz naszą obsługę klienta?"));
    // textEdited reports typing only. sync may therefore write into the field without sending the
    // same text back to the notifier.
    connect(m_text, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_editor->updateQuestion(m_uid, text); });
    column->addWidget(m_text);
    m_textError = errorLabel(this);
    column->addWidget(m_textError);

    m_editorHost = new QWidget(this);
    m_editorLayout = new QVBoxLayout(m_editorHost);
    m_editorLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_editorHost);
    outer->addLayout(column, 1);

    // This covers the widgets that exist so far. The sync that follows builds the type's editor,
    // which registers its own widgets.
    watchFocus(this);
    sync();
}

QString QuestionCard::typeIconName() const
{
    return m_typeIcon->glyph();
}

bool QuestionCard::headerStacked() const
{
    return m_header->direction() == QBoxLayout::TopToBottom;
}

bool QuestionCard::settingsStacked() const
{
    return m_settings->direction() == QBoxLayout::TopToBottom;
}

// Qt has already applied the new size when this runs, so arrange reads the current width.
void QuestionCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    arrange();
}

// Chooses between one row and a stacked form, separately for the header and for the settings. It
// runs on each resize and at the end of sync, since a longer badge or another editor changes the
// widths it compares.
void QuestionCard::arrange()
{
    // The column's width follows from the card's own width, so the choice never feeds back on itself.
    const QMargins margins = layout()->contentsMargins();
    // All the width that the column does not get: the side margins, the gap after the rail and the
    // rail itself. If the margins were 26 px each and the rail 20 px, this would be 26 + 26 + 14 +
    // 20 = 86, leaving 614 px of a 700 px card.
    const int chrome = margins.left() + margins.right() + layout()->spacing() + m_rail->sizeHint().width();
    const int available = width() - chrome;
    // The card may be as narrow as its stacked form allows; the side-by-side rows would otherwise hold
    // the whole panel (and the scroll area it fills) wider than its column.
    const int stacked = std::max({m_titleRow->minimumSize().width(), m_headerActions->minimumSizeHint().width(),
                                  m_type->minimumSizeHint().width(), m_layoutBox->minimumWidth(),
                                  m_text->minimumSizeHint().width(), m_editorHost->minimumSizeHint().width()});
    setMinimumWidth(chrome + stacked);
    // The header stays in one row only if titles, gap and buttons all fit at their preferred
    // widths. Titles of 200 px and buttons of 240 px need 200 + 8 + 240 = 448 px; at 447 px the
    // buttons drop below.
    const int oneRow = m_titleRow->sizeHint().width() + m_header->spacing() + m_headerActions->sizeHint().width();
    const auto header = available >= oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Changing the direction invalidates the layout, so it is done only on a real change and not
    // on each pixel of a resize.
    if (m_header->direction() != header) {
        m_header->setDirection(header);
        // The stretch factor acts along the layout's direction. In a row it gives the titles the
        // spare width; stacked it would give them spare height, so it is reset. Left alignment
        // then keeps the button box from being spread across the card.
        m_header->setStretchFactor(m_titleRow, header == QBoxLayout::LeftToRight ? 1 : 0);
        m_header->setAlignment(m_headerActions,
                               header == QBoxLayout::LeftToRight ? Qt::Alignment() : Qt::Alignment(Qt::AlignLeft));
    }
    // A wrapped label's own size hint guesses its width; at the box's fixed width it needs more lines,
    // and without the room the layout squeezes it under the segments above.
    m_layoutNote->setMinimumHeight(m_layoutNote->heightForWidth(m_layoutBox->width()));
    // At 680 px the drop-down still gets 680 - 16 - 240 = 424 px, close to its maximum of 430.
    // Below that the layout selector moves under it.
    const auto settings = available >= 680 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_settings->direction() != settings)
        m_settings->setDirection(settings);
}

// Makes the card an event filter for the descendants of root, not for root itself. Only widgets
// that exist at the time of the call are covered, so code that creates further ones has to call
// this again, as buildEditor and the answer rows do.
void QuestionCard::watchFocus(QWidget* root)
{
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Watches for focus or a press anywhere inside the card and makes its question the active one. The
// event is passed on and not consumed, so a click still places the caret or presses the button.
bool QuestionCard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
        activate();
    return QFrame::eventFilter(watched, event);
}

// Handles presses that reach the card itself, such as those on its bare margins. The event filter
// sees only the card's descendants.
void QuestionCard::mousePressEvent(QMouseEvent* event)
{
    activate();
    QFrame::mousePressEvent(event);
}

// The guard spares the notifier a call for each click inside a card that is already active.
// m_active is not set here; it follows when sync reads the new state, so the state remains the one
// source of the active question.
void QuestionCard::activate()
{
    if (!m_active)
        m_editor->setActiveQuestion(m_uid);
}

// Paints from back to front: shadow, body, stripe, border. m_activeProgress runs from 0 for an
// idle card to 1 for the active one, and the values in between give the transition.
void QuestionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_activeProgress;
    const QRectF body = QRectF(rect()).marginsRemoved(QMarginsF(kShadowRoom));
    // The soft shadow of the active card: rings growing outwards and fading, a little lower than the
    // card, inside the room the margins keep for it.
    if (t > 0) {
        painter.setPen(Qt::NoPen);
        QColor shade = colors().shadow;
        constexpr int kRings = 6;
        // The rings are filled shapes and the largest comes first, so they overlap and the shade
        // builds up towards the card. At t = 1 ring 6 has an alpha of 0.035 / 6, about 0.006, and
        // ring 1 the full 0.035. Multiplying by the floating-point factors first keeps the
        // division by kRings from being an integer one.
        for (int i = kRings; i >= 1; --i) {
            shade.setAlphaF(float(0.035 * t * (kRings + 1 - i) / kRings));
            QPainterPath ring;
            ring.addRoundedRect(body.adjusted(-i, -i + 3, i, i + 2), 14 + i, 14 + i);
            painter.fillPath(ring, shade);
        }
    }
    const qreal width = 1.0 + 0.4 * t;
    // A pen is centred on its path, so the path is drawn in by half the pen's width to keep the
    // border inside the body. At t = 1 the pen is 1.4 px wide and the inset 0.7 px.
    const QRectF box = body.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    painter.fillPath(path, colors().surfaceContainerLowest);
    if (t > 0) {
        painter.save();
        // The clip makes the straight 3 px stripe follow the rounded corners on the left. restore
        // has to come before the border is drawn, or the clip would cut off the outer half of its
        // line.
        painter.setClipPath(path);
        QColor stripe = colors().primary;
        stripe.setAlphaF(float(t));
        painter.fillRect(QRectF(body.left(), body.top(), 3, body.height()), stripe);
        painter.restore();
    }
    const QColor from = colors().outlineVariant;
    const QColor to = colors().primary;
    // Each channel moves in a straight line between the two colours. A red of 0.8 going to 0.2
    // stands at 0.5 halfway through.
    const QColor border = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                                           float(from.greenF() + (to.greenF() - from.greenF()) * t),
                                           float(from.blueF() + (to.blueF() - from.blueF()) * t));
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// Empty for question types without a scale. On a numeric question with no valid range it returns
// the dash shown in the label.
QString QuestionCard::rangePreview() const
{
    return m_scale != nullptr ? m_scale->text() : QString();
}

QList<QuestionCard::AnswerRowWidgets> QuestionCard::answerRows() const
{
    return m_answerRows;
}

QString QuestionCard::readyText() const
{
    return m_ready->text();
}

// Collects the messages now shown on the card, one per line. Labels take part through their
// fieldError property, so a new error label has to set it. isHidden looks at the label's own flag,
// so the result does not depend on the window being on screen.
QString QuestionCard::errorText() const
{
    QStringList texts;
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("fieldError").toBool() && !label->isHidden())
            texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}

// Replaces the type-dependent part of the card with a fresh one. It runs only when the type
// differs from the one last built, since a rebuild throws away focus and unfinished input.
void QuestionCard::buildEditor(QuestionType type)
{
    // takeAt hands the layout item to the caller, who must delete it. The widget is a separate
    // object and goes through deleteLater, which lets events still under way in it finish.
    while (QLayoutItem* item = m_editorLayout->takeAt(0)) {
        if (item->widget() != nullptr)
            item->widget()->deleteLater();
        delete item;
    }
    // These pointers refer to widgets that are about to be deleted. Clearing them lets later code
    // tell which parts the new type has: rangePreview and sync test some of them for null.
    m_from = m_to = nullptr;
    m_scale = nullptr;
    m_answersError = nullptr;
    m_rows = nullptr;
    // The old rows were children of the body being dropped. With the list empty, sync finds no
    // match for any answer uid and builds new rows.
    m_answerRows.clear();
    auto* body = new QWidget(m_editorHost);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (type == QuestionType::open) {
        column->addWidget(plainLabel(QStringLiteral("Miejsce na odpowiedź"), "labelLarge", body));
        auto* box = plainLabel(QStringLiteral("Użytkownik wpisze tutaj odpowiedź..."), "bodyMedium", body);
        box->setObjectName(QStringLiteral("openPlaceholder"));
        box->setStyleSheet(
            QStringLiteral("color: %1; font-style: italic; border: 1px dashed %2; border-radius: 10px; padding: 14px;")
                .arg(colors().onSurfaceVariant.name(), colors().outlineVariant.name()));
        column->addWidget(box);
    } else if (type == QuestionType::multiNumeric) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto field = [this, body, row](const QString& label, QLineEdit*& out) {
            auto* col = new QVBoxLayout;
            col->addWidget(plainLabel(label, "labelLarge", body));
            out = new QLineEdit(body);
            out->setInputMethodHints(Qt::ImhDigitsOnly);
            out->setMaximumWidth(120);
            // The lambda reads both members when an edit happens, not when it is connected. That
            // is why the first field can be wired up before the second one exists.
            connect(out, &QLineEdit::textEdited, this, [this] {
                const auto lower = wholeNumber(m_from->text());
                const auto upper = wholeNumber(m_to->text());
                // A range goes to the notifier only once both ends parse. While the user has
                // cleared one field to retype it, the stored range stays as it was.
                if (lower && upper)
                    m_editor->setNumericRange(m_uid, *lower, *upper);
            });
            col->addWidget(out);
            row->addLayout(col);
        };
        field(QStringLiteral("Od"), m_from);
        m_from->setObjectName(QStringLiteral("rangeFrom"));
        field(QStringLiteral("Do"), m_to);
        m_to->setObjectName(QStringLiteral("rangeTo"));
        auto* previewBox = new QVBoxLayout;
        previewBox->addWidget(plainLabel(QStringLiteral("Podgląd skali"), "labelLarge", body));
        m_scale = plainLabel(QStringLiteral("—"), "titleMedium", body);
        m_scale->setObjectName(QStringLiteral("scalePreview"));
        previewBox->addWidget(m_scale);
        row->addLayout(previewBox);
        row->addStretch(1);
        column->addLayout(row);
        m_answersError = errorLabel(body);
        m_answersError->setProperty("fieldError", true);
        column->addWidget(m_answersError);
        // The fields start with the stored range.
        if (const QuestionUi* q = [&]() -> const QuestionUi* {
                // The result points into the notifier's question list, so it is used at once and
                // not kept: a change of state could invalidate it.
                for (const auto& item : m_editor->state().questions)
                    if (item.uid == m_uid)
                        return &item;
                return nullptr;
            }()) {
            // Recording the range along with filling the fields keeps the sync that follows from
            // taking it for an outside change.
            m_seenRange = q->numericRange();
            if (m_seenRange) {
                m_from->setText(QString::number(m_seenRange->first));
                m_to->setText(QString::number(m_seenRange->second));
            }
        }
    } else {
        auto* head = new QHBoxLayout;
        head->addWidget(plainLabel(QStringLiteral("Odpowiedź"), "labelMedium", body), 1);
        auto* codeHead = plainLabel(QStringLiteral("Kod"), "labelMedium", body);
        codeHead->setFixedWidth(80);
        codeHead->setAlignment(Qt::AlignCenter);
        head->addWidget(codeHead);
        // Leaves room above the rows' remove buttons, so that the code heading stands over the
        // code fields.
        head->addSpacing(36);
        column->addLayout(head);
        // Left empty on purpose. sync fills it, so that building, reordering and removing rows all
        // happen in one place.
        m_rows = new QVBoxLayout;
        m_rows->setSpacing(6);
        column->addLayout(m_rows);
        m_answersError = errorLabel(body);
        m_answersError->setProperty("fieldError", true);
        column->addWidget(m_answersError);
        auto* add = new QPushButton(QStringLiteral("Dodaj odpowiedź"), body);
        add->setObjectName(QStringLiteral("addAnswer"));
        add->setProperty("variant", QStringLiteral("text"));
        add->setIcon(icons::icon(QStringLiteral("add"), colors().primary));
        connect(add, &QPushButton::clicked, this, [this] { m_editor->addAnswer(m_uid); });
        column->addWidget(add, 0, Qt::AlignLeft);
    }
    m_editorLayout->addWidget(body);
    watchFocus(body);
    // Remembered so that sync can skip the rebuild while the type stays the same.
    m_builtType = type;
}

// Brings the card into line with the notifier's state. The constructor calls it once, and after
// that the panel calls it on each change. It must stay repeatable: running it twice on the same
// state leaves the card as it was.
void QuestionCard::sync()
{
    const CreationPanelState& state = m_editor->state();
    const QuestionUi* q = nullptr;
    for (const auto& item : state.questions) {
        if (item.uid == m_uid)
            q = &item;
    }
    setVisible(q != nullptr);
    if (q == nullptr)
        return;
    const int count = int(state.questions.size());
    const bool active = state.activeQuestionUid == m_uid;
    // The first pass takes the activation over directly, so a card created as the active one
    // appears that way without a transition. Later changes are animated.
    if (!m_synced) {
        m_synced = true;
        m_active = active;
        m_activeProgress = active ? 1.0 : 0.0;
    } else if (active != m_active) {
        m_active = active;
        m_activation->stop();
        // Starting from the current progress avoids a jump when the active card changes
        // mid-animation. A card at 0.4 that loses its turn fades from 0.4 back to 0.
        m_activation->setStartValue(m_activeProgress);
        m_activation->setEndValue(active ? 1.0 : 0.0);
        m_activation->start();
    }
    // Pads to two digits with a zero: position 3 reads "03" and 12 reads "12".
    m_rail->setText(QStringLiteral("%1").arg(q->position, 2, 10, QLatin1Char('0')));
    m_caption->setText(QStringLiteral("PYTANIE ") + QString::number(q->position));
    m_typeTitle->setText(questionTypeTitle(q->type));
    m_typeIcon->setGlyph(typeIcon(q->type));
    const bool ready = q->isReady();
    m_ready->setText(ready ? QStringLiteral("✓ Gotowe") : QStringLiteral("! Do uzupełnienia"));
    m_ready->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 10px; font-weight: 600;")
            .arg(ready ? kPositiveText.name() : colors().onTertiaryContainer.name(),
                 ready ? kPositiveSurface.name() : colors().tertiaryContainer.name()));
    // Positions count from 1, so the first card cannot go up and the last cannot go down. With a
    // single question both buttons are off.
    m_up->setEnabled(q->position != 1);
    m_down->setEnabled(q->position != count);
    m_type->setCurrentIndex(m_type->findData(int(q->type)));
    // An open question has no answers to lay out, so the selector disappears with its heading and
    // note.
    m_layoutBox->setVisible(q->type != QuestionType::open);
    if (auto* button = m_layoutGroup->button(int(q->answerLayout)))
        button->setChecked(true);
    // Checking one button silently unchecks its partner in the exclusive group, so the style
    // property is refreshed on both.
    for (QAbstractButton* button : m_layoutGroup->buttons())
        theme::setStyleProperty(button, "selected", button->isChecked());
    // While the user types, the state already holds the same text and the field is left alone.
    // Calling setText each time would clear its undo history and selection.
    if (m_text->text() != q->text) {
        // An outside change (a restored draft) takes the field over but leaves the caret where it was.
        const int caret = m_text->cursorPosition();
        m_text->setText(q->text);
        // The new text may be shorter than the old caret position: a caret at 10 in a text of 4
        // characters goes to 4.
        m_text->setCursorPosition(std::min(caret, int(q->text.size())));
    }
    // Messages stay hidden until the state asks for them, so a new, still empty question does not
    // start out covered in errors.
    const bool errors = state.showValidationErrors;
    m_textError->setProperty("fieldError", true);
    showError(m_textError, m_text, errors ? m_editor->validateQuestionText(m_uid) : std::nullopt);

    // This has to come before the code below, which uses widgets such as m_scale and m_rows that
    // exist only after the editor for the type is built.
    if (m_builtType != q->type)
        buildEditor(q->type);
    if (q->type == QuestionType::multiNumeric) {
        const auto range = q->numericRange();
        m_scale->setText(range ? QStringLiteral("%1—%2").arg(range->first).arg(range->second) : QStringLiteral("—"));
        // Only a change of the stored range reaches the fields: a bound the holder refused ("63")
        // stays as typed through unrelated edits.
        if (range && range != m_seenRange) {
            // If the fields already spell the new range, they are left as typed. A user who enters
            // "05" for a lower bound of 5 does not have it rewritten to "5" under the caret.
            const auto lower = wholeNumber(m_from->text());
            const auto upper = wholeNumber(m_to->text());
            if (!(lower && upper && *lower == range->first && *upper == range->second)) {
                m_from->setText(QString::number(range->first));
                m_to->setText(QString::number(range->second));
            }
        }
        // Stored even when there is no range, so that the next valid one counts as a change and is
        // compared with the fields again.
        m_seenRange = range;
    }
    // Open questions have no such label, and buildEditor leaves the pointer null for them.
    if (m_answersError != nullptr)
        showError(m_answersError, nullptr, errors ? m_editor->validateQuestionAnswers(m_uid) : std::nullopt);
    if (q->type == QuestionType::multiLabelWithCode) {
        // Rows belong to answer uids: keep those still there, add the new ones, drop the rest.
        QList<AnswerRowWidgets> next;
        for (const AnswerUi& a : q->answers) {
            auto found = std::find_if(m_answerRows.begin(), m_answerRows.end(),
                                      [&](const AnswerRowWidgets& r) { return r.answerUid == a.uid; });
            if (found != m_answerRows.end()) {
                next.append(*found);
                // The row is copied to the new list before erase invalidates the iterator. Erasing
                // it also means that what remains in the old list after the loop is exactly the
                // rows whose answers are gone.
                m_answerRows.erase(found);
                continue;
            }
            AnswerRowWidgets row;
            row.answerUid = a.uid;
            // The host's parent is temporary. insertWidget below moves it under the body that owns
            // m_rows, so it is deleted along with that body when the type changes.
            auto* host = new QWidget(m_editorHost);
            host->setObjectName(QStringLiteral("answerRow"));
            auto* line = new QGridLayout(host);
            line->setContentsMargins(0, 0, 0, 0);
            line->setHorizontalSpacing(8);
            // The fields read their text and code from the answer only when the row is built. A
            // kept row goes on showing what was typed, including a code that is not a number.
            row.text = new QLineEdit(a.text, host);
            row.text->setPlaceholderText(QStringLiteral("Treść odpowiedzi..."));
            // An answer without a code shows an empty field, which is not the same as the code 0.
            row.code = new QLineEdit(a.code ? QString::number(*a.code) : QString(), host);
            row.code->setFixedWidth(80);
            row.code->setAlignment(Qt::AlignCenter);
            row.code->setInputMethodHints(Qt::ImhDigitsOnly);
            QFont bold = row.code->font();
            bold.setBold(true);
            row.code->setFont(bold);
            row.remove = iconButton(QStringLiteral("delete_outline"), QString(), colors().error, host);
            line->addWidget(row.text, 0, 0);
            line->addWidget(row.code, 0, 1);
            line->addWidget(row.remove, 0, 2);
            auto* textError = errorLabel(host);
            textError->setObjectName(QStringLiteral("answerTextError"));
            textError->setProperty("fieldError", true);
            auto* codeError = errorLabel(host);
            codeError->setObjectName(QStringLiteral("answerCodeError"));
            codeError->setProperty("fieldError", true);
            line->addWidget(textError, 1, 0);
            // The message spans the code field and the remove button. That gives it 80 + 8 + 32 =
            // 120 px to wrap in instead of 80.
            line->addWidget(codeError, 1, 1, 1, 2);
            // Copied because a refers into the state, which may have changed by the time one of
            // these signals fires.
            const QString answerUid = a.uid;
            connect(row.text, &QLineEdit::textEdited, this,
                    [this, answerUid](const QString& text) { m_editor->updateAnswer(m_uid, answerUid, text); });
            connect(row.code, &QLineEdit::textEdited, this, [this, answerUid](const QString& text) {
                // An emptied or non-numeric code field sends no value, which is kept apart from
                // sending 0.
                m_editor->updateAnswerCode(m_uid, answerUid, wholeNumber(text));
            });
            connect(row.remove, &QPushButton::clicked, this,
                    [this, answerUid] { m_editor->removeAnswer(m_uid, answerUid); });
            watchFocus(host);
            next.append(row);
        }
        // Deletion is deferred because this pass may have been started by the row's own remove
        // button, whose click is then still being handled.
        for (const AnswerRowWidgets& gone : m_answerRows)
            gone.text->parentWidget()->deleteLater();
        m_answerRows = next;
        for (int i = 0; i < m_answerRows.size(); ++i) {
            const AnswerRowWidgets& row = m_answerRows[i];
            QWidget* host = row.text->parentWidget();
            // Taking the host out and putting it back at i makes the layout follow the order of
            // the answers. For a row just created the removal has no effect.
            m_rows->removeWidget(host);
            m_rows->insertWidget(i, host);
            // A closed question keeps at least two answers. With three all remove buttons work;
            // once one is gone, the remaining two are disabled and the tooltip says why.
            const bool removable = q->answers.size() > 2;
            row.remove->setEnabled(removable);
            row.remove->setToolTip(removable ? QStringLiteral("Usuń odpowiedź")
                                             : QStringLiteral("Pytanie musi mieć co najmniej dwie odpowiedzi"));
            // The row structure keeps no pointer to its error labels, so they are found by object
            // name within the row's host. Renaming them where they are created would break this
            // lookup.
            showError(host->findChild<QLabel*>(QStringLiteral("answerTextError")), row.text,
                      errors ? m_editor->validateAnswerText(m_uid, row.answerUid) : std::nullopt);
            showError(host->findChild<QLabel*>(QStringLiteral("answerCodeError")), row.code,
                      errors ? m_editor->validateAnswerCode(m_uid, row.answerUid) : std::nullopt);
        }
    }
    arrange(); // titles, badge and editor may have changed width
    update();
}

// Builds the fixed parts from top to bottom: identity card, content heading, palette of question
// types and an empty column for the cards. Values that depend on the state are filled in by sync,
// first at the end of this constructor and then on each change.
TemplateCreationPanel::TemplateCreationPanel(std::shared_ptr<CreatingNotifier> editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(std::move(editor))
{
    setObjectName(QStringLiteral("templateCreationPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Identity card.
    auto* identity = new QFrame(this);
    identity->setProperty("card", true);
    auto* idColumn = new QVBoxLayout(identity);
    idColumn->setContentsMargins(20, 18, 20, 18);
    idColumn->setSpacing(12);
    idColumn->addWidget(sectionHeading(QStringLiteral("01"), QStringLiteral("Tożsamość ankiety"), nullptr,
                                       QStringLiteral("Nazwa i krótki kontekst widoczny dla zespołu."), identity));
    idColumn->addWidget(plainLabel(QStringLiteral("Rodzaj ankiety"), "labelLarge", identity));
    auto* segments = new QHBoxLayout;
    auto* typeGroup = new QButtonGroup(identity);
    typeGroup->setExclusive(true);
    m_typeA = new QPushButton(QStringLiteral("Ankieta A"), identity);
    m_typeB = new QPushButton(QStringLiteral("Ankieta B"), identity);
    for (auto* b : {m_typeA, m_typeB}) {
        b->setCheckable(true);
        b->setProperty("variant", QStringLiteral("chip"));
        typeGroup->addButton(b);
        segments->addWidget(b);
    }
    // Type B cannot be picked, so only type A gets a click handler below. sync can still check the
    // disabled button when the state holds a linked survey.
    m_typeB->setEnabled(false);
    m_typeB->setToolTip(kTypeBUnavailable);
    segments->addStretch(1);
    connect(m_typeA, &QPushButton::clicked, this,
            [this] { m_editor->updateSurveyType(templates::SurveyType::standard); });
    idColumn->addLayout(segments);
    m_typeNote = plainLabel(QString(), "bodySmall", identity);
    m_typeNote->setObjectName(QStringLiteral("typeNote"));
    m_typeNote->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    idColumn->addWidget(m_typeNote);

    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(16);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(6);
    fields->addWidget(plainLabel(QStringLiteral("Tytuł ankiety"), "labelLarge", identity));
    m_title = new QLineEdit(m_editor->state().title, identity);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(QStringLiteral("Np. Ankieta satysfakcji klienta"));
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { m_editor->updateTitle(text); });
    fields->addWidget(m_title);
    m_titleError = errorLabel(identity);
    m_titleError->setObjectName(QStringLiteral("titleError"));
    fields->addWidget(m_titleError);
    fields->addWidget(plainLabel(QStringLiteral("Opis"), "labelLarge", identity));
    m_description = new QPlainTextEdit(m_editor->state().description, identity);
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(QStringLiteral("Dodaj szczegółowy opis celu i zakresu ankiety..."));
    // Three lines of text plus 18 px for frame and margins: at a line spacing of 16 px that is 66
    // px. Longer descriptions scroll.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 3 + 18);
    // QPlainTextEdit has no counterpart to textEdited, and textChanged also fires when sync sets
    // the text. The comparison with the state stops that write from coming back as an edit.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        if (m_description->toPlainText() != m_editor->state().description)
            m_editor->updateDescription(m_description->toPlainText());
    });
    fields->addWidget(m_description);
    auto* note = plainLabel(
        QStringLiteral("Opis pomaga rozpoznać ankietę na liście. Na wydruku pokazujemy krótsze wprowadzenie."),
        "bodySmall", identity);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    fields->addWidget(note);
    idRow->addLayout(fields, 1);

    auto* document = new QFrame(identity);
    document->setObjectName(QStringLiteral("documentIdentity"));
    document->setFixedWidth(230);
    // Selecting the frame by object name limits the dark background to it. The plain QLabel rule
    // is meant to reach the labels inside.
    document->setStyleSheet(QStringLiteral(
        "QFrame#documentIdentity { background: #1F2A37; border-radius: 14px; } QLabel { color: #E6EDF5; }"));
    auto* docColumn = new QVBoxLayout(document);
    docColumn->setContentsMargins(16, 16, 16, 16);
    docColumn->setSpacing(8);
    // The logo and the hospital icon share one place and setIdentity shows one of them. Until it
    // is called, the icon stands there.
    m_logo = new QLabel(document);
    m_logo->setFixedSize(56, 56);
    m_logo->hide();
    docColumn->addWidget(m_logo);
    m_hospitalIcon = new icons::IconView(QStringLiteral("local_hospital"), 40, QColor(0xE6, 0xED, 0xF5), document);
    docColumn->addWidget(m_hospitalIcon, 0, Qt::AlignLeft);
    auto* caption = plainLabel(QStringLiteral("IDENTYFIKACJA DOKUMENTU"), "labelSmall", document);
    docColumn->addWidget(caption);
    m_orgName = plainLabel(QStringLiteral("Twoja organizacja"), "titleSmall", document);
    m_orgName->setObjectName(QStringLiteral("organisationName"));
    m_orgName->setWordWrap(true);
    docColumn->addWidget(m_orgName);
    auto* auto_ =
        plainLabel(QStringLiteral("Logo, kod QR i znaczniki stron dodamy automatycznie."), "bodySmall", document);
    auto_->setWordWrap(true);
    docColumn->addWidget(auto_);
    docColumn->addStretch(1);
    idRow->addWidget(document);
    idColumn->addLayout(idRow);
    column->addWidget(new StaggeredAnimationWrapper(identity, 0, this));

    // Content heading and palette.
    auto* heading = sectionHeading(QStringLiteral("02"), QStringLiteral("Treść formularza"), &m_count, QString(), this);
    m_count->setObjectName(QStringLiteral("countLine"));
    column->addWidget(new StaggeredAnimationWrapper(heading, 1, this));
    auto* palette = new QFrame(this);
    palette->setObjectName(QStringLiteral("typePalette"));
    palette->setStyleSheet(QStringLiteral("QFrame#typePalette { background: %1; border-radius: 14px; }")
                               .arg(colors().primaryContainer.lighter(104).name()));
    auto* tiles = new QHBoxLayout(palette);
    tiles->setContentsMargins(10, 10, 10, 10);
    tiles->setSpacing(10);
    const std::pair<QuestionType, std::pair<const char*, const char*>> kinds[] = {
        {QuestionType::open, {"Pytanie otwarte", "Miejsce na swobodną wypowiedź"}},
        {QuestionType::multiNumeric, {"Skala numeryczna", "Ocena w wybranym zakresie"}},
        {QuestionType::multiLabelWithCode, {"Odpowiedzi zamknięte", "Warianty gotowe do odczytu"}},
    };
    for (const auto& [type, texts] : kinds) {
        auto* tile = new QPushButton(palette);
        tile->setObjectName(QStringLiteral("typeTile"));
        tile->setMinimumHeight(64);
        tile->setStyleSheet(
            QStringLiteral(
                "QPushButton#typeTile { background: %1; border: 1px solid %2; border-radius: 12px; text-align: left; }")
                .arg(colors().surfaceContainerLowest.name(), colors().outlineVariant.name()));
        auto* inner = new QHBoxLayout(tile);
        inner->setContentsMargins(12, 8, 12, 8);
        auto* icon = new icons::IconView(typeIcon(type), 22, colors().primary, tile);
        // The icon and the words lie on top of the button. Being transparent to the mouse, they
        // let hover and clicks through to the tile.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(icon);
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        // A narrow tile cuts its words with an ellipsis rather than mid-word.
        auto* title = new theme::ElidedLabel(QString::fromUtf8(texts.first), "labelLarge", 1, tile);
        title->setObjectName(QStringLiteral("tileTitle"));
        auto* sub = new theme::ElidedLabel(QString::fromUtf8(texts.second), "bodySmall", 1, tile);
        sub->setObjectName(QStringLiteral("tileSubtitle"));
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
        for (QLabel* l : {static_cast<QLabel*>(title), static_cast<QLabel*>(sub)}) {
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->setMinimumWidth(40);
            words->addWidget(l);
        }
        inner->addLayout(words, 1);
        auto* plus = new icons::IconView(QStringLiteral("add"), 18, colors().primary, tile);
        plus->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(plus);
        connect(tile, &QPushButton::clicked, this, [this, t = type] { m_editor->addQuestion(t); });
        tiles->addWidget(tile, 1);
        // Kept by type so that paletteTile can return the button for a given question type.
        m_tiles.insert(type, tile);
    }
    column->addWidget(new StaggeredAnimationWrapper(palette, 1, this));

    m_cards = new QVBoxLayout;
    m_cards->setSpacing(14);
    column->addLayout(m_cards);
    column->addStretch(1);

    // The panel alone listens to the notifier and passes the update on to its cards. They have no
    // connection of their own, so cards are matched to the questions before any of them refreshes.
    connect(m_editor.get(), &CreatingNotifier::changed, this, &TemplateCreationPanel::sync);
    sync();
}

// Fills the document tile beside the title. It may be called again: both the name and the choice
// between logo and icon are set anew each time.
void TemplateCreationPanel::setIdentity(const IdentityInfo& identity)
{
    // A missing name and one made only of spaces both fall back to the general wording. Any other
    // name is shown as given, untrimmed.
    m_orgName->setText(identity.organisationName && !identity.organisationName->trimmed().isEmpty()
                           ? *identity.organisationName
                           : QStringLiteral("Twoja organizacja"));
    QImage logo;
    if (identity.logo)
        logo.loadFromData(*identity.logo);
    // The image is null both when no logo was given and when its bytes could not be decoded, so
    // either case falls back to the icon.
    if (logo.isNull()) {
        m_logo->hide();
        m_hospitalIcon->show();
        return;
    }
    // A small tile turned slightly, as on a desk.
    QImage tile(112, 112, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Clearing it also leaves the corners around the turned
    // tile see-through.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the centre of the 112 px image, so that the rotation turns the tile in
    // place and the coordinates below are symmetric around 0.
    painter.translate(56, 56);
    // rotate takes degrees: -0.08 radians is about -4.6 degrees, a slight turn to the left. The
    // white 88 px square then reaches about 47 px from the centre, within the 56 available.
    painter.rotate(-0.08 * 180.0 / M_PI);
    painter.fillRect(QRectF(-44, -44, 88, 88), Qt::white);
    // Fits the logo into 80 px, which leaves a white edge of at least 4 px on each side. A 400 by
    // 200 logo becomes 80 by 40 and is drawn from (-40, -20).
    const QImage scaled = logo.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QPointF(-scaled.width() / 2.0, -scaled.height() / 2.0), scaled);
    // Painting has to end before the image is converted to a pixmap.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(tile);
    // At a ratio of 2 the 112 pixels cover 56 logical ones, the size of the label, and stay sharp
    // on dense screens.
    pixmap.setDevicePixelRatio(2.0);
    m_logo->setPixmap(pixmap);
    m_logo->show();
    m_hospitalIcon->hide();
}

// Any type other than standard maps to the second button.
QPushButton* TemplateCreationPanel::typeSegment(templates::SurveyType type) const
{
    return type == templates::SurveyType::standard ? m_typeA : m_typeB;
}

QString TemplateCreationPanel::typeNote() const
{
    return m_typeNote->text();
}

QString TemplateCreationPanel::countLine() const
{
    return m_count->text();
}

QString TemplateCreationPanel::organisationName() const
{
    return m_orgName->text();
}

// Asks for the label's own hidden flag and not for isVisible, which would be false as long as the
// window is not shown.
bool TemplateCreationPanel::showsLogo() const
{
    return !m_logo->isHidden();
}

// Returns null for a type that has no tile.
QPushButton* TemplateCreationPanel::paletteTile(QuestionType type) const
{
    return m_tiles.value(type);
}

// The cards come in the order of the layout, which sync keeps equal to the order of the questions.
// The static cast holds because only wrappers around a QuestionCard are put into m_cards.
QList<QuestionCard*> TemplateCreationPanel::cards() const
{
    QList<QuestionCard*> result;
    for (int i = 0; i < m_cards->count(); ++i) {
        if (auto* wrapper = qobject_cast<StaggeredAnimationWrapper*>(m_cards->itemAt(i)->widget()))
            result << static_cast<QuestionCard*>(wrapper->child());
    }
    return result;
}

// Runs after each change of the notifier. It refreshes the identity fields first, then matches
// cards to questions by uid, keeping those that still apply.
void TemplateCreationPanel::sync()
{
    const CreationPanelState& state = m_editor->state();
    // Typing leaves the field and the state equal, so the caret jumps to the end only when the
    // title was changed from outside.
    if (m_title->text() != state.title) {
        m_title->setText(state.title);
        m_title->setCursorPosition(int(m_title->text().size()));
    }
    if (m_description->toPlainText() != state.description) {
        m_description->setPlainText(state.description);
        m_description->moveCursor(QTextCursor::End);
    }
    showError(m_titleError, m_title, state.showValidationErrors ? m_editor->validateTitle() : std::nullopt);
    const bool linked = state.surveyType == templates::SurveyType::linkedPages;
    (linked ? m_typeB : m_typeA)->setChecked(true);
    // The buttons' look depends on this property as well as on the checked state, so both are
    // updated, including the button that was just unchecked.
    theme::setStyleProperty(m_typeA, "selected", !linked);
    theme::setStyleProperty(m_typeB, "selected", linked);
    m_typeNote->setText(linked ? kTypeBUnavailable + QStringLiteral(" Możesz wybrać ankietę A.")
                               : QStringLiteral("Odpowiedzi z różnych stron są analizowane niezależnie."));
    m_count->setText(questionCountLine(int(state.questions.size())));

    QHash<QString, StaggeredAnimationWrapper*> kept;
    for (int i = 0; i < state.questions.size(); ++i) {
        const QString& uid = state.questions[i].uid;
        // take moves a surviving wrapper out of the old map and returns null for a uid not seen
        // before. Whatever the old map still holds after the loop belongs to removed questions.
        StaggeredAnimationWrapper* wrapper = m_cardWrappers.take(uid);
        if (wrapper == nullptr) {
            auto* card = new QuestionCard(m_editor, uid);
            // The counter grows with each card created, and the cap ties the wait to the card's
            // position. With the counter at 20, a new card at index 3 waits 5 steps rather than
            // 20, while cards created together still enter one after another.
            wrapper = new StaggeredAnimationWrapper(card, qMin(m_nextEntrance++, 2 + i), this);
        }
        kept.insert(uid, wrapper);
        // Reinserting at i moves the existing widget to its question's place without rebuilding
        // it, so a moved card keeps its contents.
        m_cards->removeWidget(wrapper);
        m_cards->insertWidget(i, wrapper);
        // A new card has already synced in its constructor, and this second pass on the same state
        // changes nothing. Kept cards get their new position, badge and errors here.
        static_cast<QuestionCard*>(wrapper->child())->sync();
    }
    // Deletion is deferred because the change may have been set off from within the card that is
    // going away. The card is a child of its wrapper and goes with it.
    for (StaggeredAnimationWrapper* gone : std::as_const(m_cardWrappers))
        gone->deleteLater();
    m_cardWrappers = kept;
}

} // namespace veskar::creator
