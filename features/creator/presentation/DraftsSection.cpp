/*
 * Shows saved survey drafts in a collapsible card and lets the user open, rename or delete one.
 * DraftsSection follows the list supplied by a DraftListHandle: a replaced list, or a change
 * within it, discards the shown content and builds it again. Rows raise signals on DraftsCard, and
 * the section answers them with the open callback or a dialog. An accepted dialog calls the list,
 * and the display catches up once the list reports a change. While the list is loading, absent or
 * empty, the section hides itself.
 */
#include "features/creator/presentation/DraftsSection.h"

#include "features/creator/CreatorWiring.h"
#include "features/creator/application/DraftList.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include <plenko/Markup.h>
#include <plenko/MarkupText.h>

#include <veskar/di/Container.h>
#include <veskar/router/Router.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veskar::creator {

namespace {

// Widgets below mostly copy colours into style sheets or icons as they are built. TurningArrow
// instead asks for its colour at each paint.
const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

using theme::plainLabel;

// Keeps a watch on the drafts provider, so the section can follow the list without knowing the
// container. The container is held by reference and must outlive the handle.
class ContainerDraftListHandle : public DraftListHandle
{
public:
    explicit ContainerDraftListHandle(di::Container& container)
        : m_container(container)
    {
        subscribe();
    }
    std::shared_ptr<DraftList> list() const override { return m_subscription.get(); }
    // Returns nothing: the list built after the invalidation reaches the section through the watch
    // callback and replaced().
    void reload() override { m_container.invalidate(draftListProvider); }

private:
    void subscribe()
    {
        // Renews the watch before emitting replaced(), because DraftsSection::follow() calls
        // list() inside that signal and must get the new list, not the old one.
        m_subscription = m_container.watch(draftListProvider, this, [this] {
            subscribe();
            emit replaced();
        });
    }
    di::Container& m_container;
    di::Subscription<DraftList> m_subscription;
};

/// An arrow that turns half a circle as the card expands.
class TurningArrow : public QWidget
{
public:
    explicit TurningArrow(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
        // Lets clicks fall through to the header button the arrow lies on, which does the
        // toggling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Takes 0 for collapsed and 1 for expanded; values between are steps of the animation.
    // Halfway, 0.5 gives 180 x 0.5 = 90 degrees.
    void setTurn(qreal turn)
    {
        m_turn = turn;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the middle of the widget first, so the glyph turns about its own
        // centre. The icon rectangle therefore runs from -12 to 12 instead of 0 to 24.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(180.0 * m_turn);
        icons::paintIcon(painter, u"expand_more", QRectF(-12, -12, 24, 24), colors().onSurfaceVariant);
    }

private:
    qreal m_turn = 0;
};

/// One draft; a press anywhere outside its buttons opens it.
class DraftRow : public QFrame
{
public:
    // The row keeps its own copy of the draft, so its signals carry the draft as it was when the
    // row was built. It also keeps the card pointer, since adding the row to the list layout makes
    // the scroll area's body its parent and parentWidget() no longer gives the card.
    DraftRow(const SavedDraft& draft, DraftsCard* card)
        : QFrame(card)
        , m_draft(draft)
        , m_card(card)
    {
        setObjectName(QStringLiteral("draftRow"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The name may contain markup, which is rendered here; deleteDraftQuestion() strips it and
        // the rename field shows it raw.
        auto* name = new plenko::MarkupText(draft.name, this);
        name->setObjectName(QStringLiteral("draftName"));
        name->setMaxLines(1);
        name->setOverflow(plenko::MarkupText::Overflow::ellipsis);
        // Without this, a click on the name would go to the text widget and not directly to the
        // row, which opens the draft.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        auto* saved = plainLabel(QStringLiteral("Ostatni zapis: ")
                                     + draft.lastSavedAt.dateTime.toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                                 "bodySmall", this);
        saved->setObjectName(QStringLiteral("draftSavedAt"));
        saved->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
        saved->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(saved);
        row->addLayout(texts, 1);
        auto* open = new QPushButton(QStringLiteral("Otwórz"), this);
        open->setObjectName(QStringLiteral("openDraft"));
        open->setProperty("variant", QStringLiteral("text"));
        // The button is a child of the row, so the captured row is there whenever the click
        // arrives. The menu actions below rely on the same ownership through the menu and its
        // button.
        QObject::connect(open, &QPushButton::clicked, card, [this] { emit m_card->openRequested(m_draft); });
        row->addWidget(open);
        auto* menuButton = new QToolButton(this);
        menuButton->setObjectName(QStringLiteral("draftActions"));
        menuButton->setToolTip(QStringLiteral("Akcje szkicu"));
        menuButton->setIcon(icons::icon(QStringLiteral("more_vert"), colors().onSurfaceVariant));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        QAction* rename = menu->addAction(QStringLiteral("Zmień nazwę"));
        rename->setData(QStringLiteral("rename"));
        QAction* remove = menu->addAction(QStringLiteral("Usuń"));
        remove->setData(QStringLiteral("delete"));
        QObject::connect(rename, &QAction::triggered, card, [this] { emit m_card->renameRequested(m_draft); });
        QObject::connect(remove, &QAction::triggered, card, [this] { emit m_card->deleteRequested(m_draft); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        // Opens on release, and only if the pointer is still inside the row, so dragging out
        // before letting go cancels. The open and menu buttons handle their own clicks, which do
        // not reach this handler.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit m_card->openRequested(m_draft);
    }

private:
    SavedDraft m_draft;
    DraftsCard* m_card;
};

} // namespace

// Wires the section to the running application. The returned services hold the container by
// reference through the handle.
DraftsSectionServices draftsSectionServices(di::Container& container)
{
    DraftsSectionServices services;
    services.drafts = std::make_shared<ContainerDraftListHandle>(container);
    // Looks the router up from the widget at click time; if there is none, the click does nothing.
    // The draft travels as a std::any holding a SavedDraft, so the receiver must cast to exactly
    // that type.
    services.openDraft = [](QWidget* from, const SavedDraft& draft) {
        if (auto* router = router::Router::of(from))
            router->pushNamed(QStringLiteral("createForm"), {}, {}, std::any(draft));
    };
    return services;
}

QString deleteDraftQuestion(const QString& draftName)
{
    // The question is shown in a plain label, so markup in the name is removed first.
    const QString plain = QString::fromStdString(plenko::stripMarkup(draftName.toStdString()));
    return QStringLiteral("Czy na pewno chcesz usunąć szkic \"") + plain
           + QStringLiteral("\"? Tej operacji nie można cofnąć.");
}

DraftsSection::DraftsSection(DraftsSectionServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("draftsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (m_services.drafts)
        connect(m_services.drafts.get(), &DraftListHandle::replaced, this, &DraftsSection::follow);
    // Does the first build, since replaced() reports only later lists. Without a service or a list
    // the section starts hidden.
    follow();
}

void DraftsSection::follow()
{
    // Must come before m_list is overwritten. The old list may live on through another owner, and
    // its changes would otherwise still trigger rebuilds here.
    if (m_list)
        disconnect(m_list.get(), nullptr, this, nullptr);
    m_list = m_services.drafts ? m_services.drafts->list() : nullptr;
    if (m_list)
        connect(m_list.get(), &DraftList::changed, this, &DraftsSection::rebuild);
    // Builds at once, as the new list may already hold its drafts and have no further change to
    // report.
    rebuild();
}

// Replaces the content as a whole instead of updating rows. A fresh DraftsCard starts collapsed,
// so a list that was open closes again after a change.
void DraftsSection::rebuild()
{
    if (m_content != nullptr) {
        m_content->hide();
        // Deletion is deferred because the call may come from a signal of the content itself, such
        // as the retry button leading to reload(). Hiding it first takes it off the screen and out
        // of the layout's space meanwhile.
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_view = View::hidden;
    if (!m_list) {
        hide();
        return;
    }
    const DraftListState& state = m_list->state();
    // An error takes precedence over drafts that are also present. During loading neither branch
    // applies, so even an earlier error or list is hidden until loading ends.
    if (state.error && !state.loading) {
        m_view = View::error;
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->addWidget(new icons::IconView(QStringLiteral("error_outline"), 20, colors().error, row));
        auto* text = plainLabel(QStringLiteral("Nie udało się wczytać szkiców"), "bodyMedium", row);
        text->setObjectName(QStringLiteral("draftsError"));
        line->addWidget(text);
        auto* retry = new QToolButton(row);
        retry->setObjectName(QStringLiteral("draftsRetry"));
        retry->setToolTip(QStringLiteral("Spróbuj ponownie"));
        retry->setIcon(icons::icon(QStringLiteral("refresh"), colors().primary));
        retry->setAutoRaise(true);
        connect(retry, &QToolButton::clicked, this, [this] {
            if (m_services.drafts)
                m_services.drafts->reload();
        });
        line->addWidget(retry);
        line->addStretch(1);
        m_content = row;
    } else if (!state.loading && state.drafts && !state.drafts->isEmpty()) {
        m_view = View::list;
        auto* card = new DraftsCard(*state.drafts, this);
        connect(card, &DraftsCard::openRequested, this, [this](const SavedDraft& draft) {
            if (m_services.openDraft)
                m_services.openDraft(this, draft);
        });
        // Ties the dialogs to the list this card was built from, even if m_list is replaced while
        // one is open. The weak pointer does not keep that list alive; if it is gone on
        // acceptance, the request is dropped.
        std::weak_ptr<DraftList> list = m_list;
        connect(card, &DraftsCard::renameRequested, this, [this, list](const SavedDraft& draft) {
            // The parent is the section, not the card, so a rebuild that deletes the card leaves
            // an open dialog in place.
            auto* dialog = new RenameDraftDialog(draft, this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // Delete-on-close defers the deletion to the event loop, so name() can still be read
            // in this handler. The result of rename() is ignored; the card changes only when the
            // list emits changed.
            connect(dialog, &QDialog::accepted, this, [list, uid = draft.uid, dialog] {
                if (auto holder = list.lock())
                    (void)holder->rename(uid, dialog->name());
            });
            // open() returns immediately and makes the dialog window-modal, so the outcome arrives
            // through accepted rather than a return value.
            dialog->open();
        });
        connect(card, &DraftsCard::deleteRequested, this, [this, list](const SavedDraft& draft) {
            auto* dialog = new DeleteDraftDialog(draft, this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(dialog, &QDialog::accepted, this, [list, uid = draft.uid] {
                if (auto holder = list.lock())
                    (void)holder->remove(uid);
            });
            dialog->open();
        });
        m_content = card;
    }
    if (m_content != nullptr)
        layout()->addWidget(m_content);
    // A hidden section takes no room in the surrounding layout, so no gap remains when there is
    // nothing to show.
    setVisible(m_content != nullptr);
}

DraftsCard::DraftsCard(QList<SavedDraft> drafts, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("draftsCard"));
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("draftsHeader"));
    m_header->setFlat(true);
    // The selector names the object, so the rule stays off the labels inside the header. It must
    // match the object name set above.
    m_header->setStyleSheet(
        QStringLiteral("QPushButton#draftsHeader { border: none; background: transparent; text-align: left; }"));
    // A push button's size hint comes from its text and icon, not from a layout placed on it. This
    // button has neither, so the height has to be given for the labels to fit.
    m_header->setMinimumHeight(48);
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(8, 4, 8, 4);
    head->setSpacing(10);
    auto* icon = new icons::IconView(QStringLiteral("drafts"), 22, colors().primary, m_header);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(icon);
    auto* title = plainLabel(QStringLiteral("Szkice"), "titleSmall", m_header);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(title);
    auto* badge = plainLabel(QString::number(drafts.size()), "labelSmall", m_header);
    badge->setObjectName(QStringLiteral("draftsCount"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 0px 7px;")
                             .arg(colors().primaryContainer.name(), colors().onPrimaryContainer.name()));
    head->addWidget(badge);
    m_hint = plainLabel(QString(), "bodySmall", m_header);
    m_hint->setObjectName(QStringLiteral("draftsHint"));
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    // The stretch gives the hint all spare width and so keeps the arrow at the right edge.
    head->addWidget(m_hint, 1);
    auto* arrow = new TurningArrow(m_header);
    m_arrow = arrow;
    head->addWidget(arrow);
    column->addWidget(m_header);

    m_rows = new QScrollArea(this);
    m_rows->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so with horizontal scrolling off a long draft name is
    // shortened with an ellipsis.
    m_rows->setWidgetResizable(true);
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(m_rows);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    for (const SavedDraft& draft : drafts)
        list->addWidget(new DraftRow(draft, this));
    // Handed over once the body has its layout and rows; a layout added after this call would
    // leave the body invisible.
    m_rows->setWidget(body);
    // The list grows with its rows up to 240 pixels and scrolls beyond that.
    m_rows->setMaximumHeight(240);
    column->addWidget(m_rows);

    auto* turn = new QVariantAnimation(this);
    turn->setDuration(180);
    connect(turn, &QVariantAnimation::valueChanged, this, [arrow](const QVariant& v) { arrow->setTurn(v.toReal()); });
    connect(m_header, &QPushButton::clicked, this, [this, turn] {
        // Flips the state first, so the lines below read the new value: opening a collapsed card
        // sets m_expanded to true and turns the arrow from 0 to 1. setExpanded() puts the arrow
        // straight at its end position, and the animation then runs it there from the opposite
        // one.
        setExpanded(!m_expanded);
        turn->stop();
        turn->setStartValue(m_expanded ? 0.0 : 1.0);
        turn->setEndValue(m_expanded ? 1.0 : 0.0);
        turn->start();
    });
    // Needs the rows, hint and arrow to exist already, and brings all three to the collapsed state
    // without animation.
    setExpanded(false);
}

void DraftsCard::setExpanded(bool expanded)
{
    // Must be set before the hint is refreshed, because hint() picks its text from this flag.
    m_expanded = expanded;
    m_rows->setVisible(expanded);
    m_hint->setText(hint());
    // The cast holds because the constructor stores a TurningArrow in m_arrow.
    static_cast<TurningArrow*>(m_arrow)->setTurn(expanded ? 1 : 0);
}

QString DraftsCard::hint() const
{
    return m_expanded ? QStringLiteral("Niedokończone ankiety zapisane na tym komputerze.")
                      : QStringLiteral("Kliknij, aby zobaczyć niedokończone ankiety.");
}

RenameDraftDialog::RenameDraftDialog(const SavedDraft& draft, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Zmień nazwę szkicu"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    column->addWidget(plainLabel(QStringLiteral("Zmień nazwę szkicu"), "titleLarge", this));
    column->addWidget(plainLabel(QStringLiteral("Nazwa szkicu"), "labelLarge", this));
    // Offers the stored name unchanged, so markup in it is edited as plain characters.
    m_field = new QLineEdit(draft.name, this);
    m_field->setObjectName(QStringLiteral("draftNameField"));
    m_field->setMinimumWidth(360);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("Zapisz"), this);
    m_save->setObjectName(QStringLiteral("saveName"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    // Lets Enter in the name field save; while the name is empty the button is disabled and Enter
    // does not trigger it.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!name().isEmpty())
            accept();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    auto sync = [this] { m_save->setEnabled(!name().isEmpty()); };
    connect(m_field, &QLineEdit::textChanged, this, sync);
    // The initial text was set before the connection existed, so the button's state is worked out
    // once by hand.
    sync();
    m_field->setFocus();
}

// The trimmed name is both what is checked and what is saved: "  Ankieta 2 " gives "Ankieta 2",
// and a field of spaces counts as empty. Spaces inside the name stay.
QString RenameDraftDialog::name() const
{
    return m_field->text().trimmed();
}

// Only asks the question; the removal happens in the section's accepted handler. Unlike the rename
// dialog it sets no default button, and cancel is created first, so it comes before delete in the
// tab order.
DeleteDraftDialog::DeleteDraftDialog(const SavedDraft& draft, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Usuń szkic"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("Usuń szkic"), "titleLarge", this));
    m_text = plainLabel(deleteDraftQuestion(draft.name), "bodyMedium", this);
    m_text->setObjectName(QStringLiteral("deleteText"));
    m_text->setWordWrap(true);
    // A wrapping label can be squeezed very narrow, so the minimum width keeps the question to a
    // few lines.
    m_text->setMinimumWidth(360);
    column->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_delete = new QPushButton(QStringLiteral("Usuń"), this);
    m_delete->setObjectName(QStringLiteral("confirmDelete"));
    m_delete->setProperty("variant", QStringLiteral("text"));
    m_delete->setStyleSheet(QStringLiteral("color: %1;").arg(colors().error.name()));
    connect(m_delete, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
}

QString DeleteDraftDialog::text() const
{
    return m_text->text();
}

} // namespace veskar::creator
