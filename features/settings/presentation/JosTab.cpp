/*
 * Lists the organisational units and lets the user add one through an inline form. The header
 * button toggles the form through setFormOpen(), the one place where the form is created and
 * discarded, which ends by calling render(). AddJosForm only checks the text and emits signals,
 * while JosTab passes the name to the notifier. render() rebuilds the rows from the notifier's
 * state, so a new unit appears once that state contains it.
 */
#include "features/settings/presentation/JosTab.h"

#include "features/settings/application/SettingNotifier.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::settings {

namespace {

/// One unit: an icon and the name on one line, cut with an ellipsis.
QWidget* makeJosRow(const QString& name, QWidget* parent)
{
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 10, 12, 10);
    // List icons are muted, as the theme's list tiles have them.
    row->addWidget(new icons::IconView(QStringLiteral("account_tree"), 18,
                                       theme::StudioAppTheme::colors().onSurfaceVariant, rowWidget));
    auto* label = new theme::ElidedLabel(name, nullptr, 1, rowWidget);
    // shownNames() finds the labels by this object name, so the two strings must stay equal.
    label->setObjectName(QStringLiteral("josName"));
    label->setToolTip(theme::plainToolTip(name));
    row->addWidget(label, 1);
    return rowWidget;
}

QWidget* makeEmptyState(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new icons::IconView(QStringLiteral("account_tree"), 32,
                                          theme::StudioAppTheme::colors().onSurfaceVariant, box),
                      0, Qt::AlignHCenter);
    layout->addWidget(styledLabel(QStringLiteral("Brak jednostek organizacyjnych"), "titleSmall", box), 0,
                      Qt::AlignHCenter);
    // The hint quotes the label that setFormOpen() gives the header button while the form is
    // closed; changing one text means changing the other.
    layout->addWidget(styledLabel(QStringLiteral("Kliknij „Dodaj jednostkę”, aby dodać pierwszy wpis."), "bodySmall",
                                  box),
                      0, Qt::AlignHCenter);
    return box;
}

} // namespace

AddJosForm::AddJosForm(QWidget* parent)
    : QWidget(parent)
    , m_nameField(new QLineEdit(this))
    , m_addButton(new QPushButton(QStringLiteral("Dodaj jednostkę"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Anuluj"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PanelFieldLabel(QStringLiteral("Nazwa jednostki"), this));
    m_nameField->setPlaceholderText(QStringLiteral("np. Oddział Chirurgii Ogólnej"));
    layout->addWidget(m_nameField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton->setProperty("variant", QStringLiteral("text"));
    m_addButton->setProperty("variant", QStringLiteral("filled"));
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_addButton);
    layout->addLayout(buttons);

    // The field starts empty and textChanged has not fired yet, so the first state is set by hand.
    // After that the button follows the trimmed text: three spaces leave it disabled.
    m_addButton->setEnabled(false);
    connect(m_nameField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_addButton->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_nameField, &QLineEdit::returnPressed, this, &AddJosForm::submit);
    connect(m_addButton, &QPushButton::clicked, this, &AddJosForm::submit);
    connect(m_cancelButton, &QPushButton::clicked, this, &AddJosForm::cancelled);
}

void AddJosForm::submit()
{
    // Enter in the field gets here even while the button is disabled, so the emptiness check is
    // needed again. The name is sent without its outer spaces.
    const QString name = m_nameField->text().trimmed();
    if (name.isEmpty())
        return;
    emit submitted(name);
}

JosTab::JosTab(std::shared_ptr<SettingNotifier> settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SettingsPanel(this);
    outer->addWidget(panel);

    m_headerButton = new QPushButton;
    panel->content()->addWidget(
        new PanelHeader(QStringLiteral("account_tree"), QStringLiteral("Jednostki organizacyjne"),
                        QStringLiteral("Jednostki używane podczas skanowania i filtrowania wyników."), m_headerButton));

    m_listBox = new QFrame(panel);
    m_listBox->setProperty("card", true);
    m_rows = new QVBoxLayout(m_listBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_emptyState = makeEmptyState(panel);
    panel->content()->addWidget(m_listBox);
    panel->content()->addWidget(m_emptyState);

    connect(m_headerButton, &QPushButton::clicked, this, [this] { setFormOpen(!m_formOpen); });
    connect(m_settings.get(), &SettingNotifier::changed, this, &JosTab::render);
    // Also sets the header button's text and does the first render(), so it has to come after the
    // list box, the row layout and the empty state have been created.
    setFormOpen(false);
}

// Opens or closes the form and brings the header button and the list into line. Any existing form
// is discarded first, so opening twice gives a fresh, empty form and never two of them.
void JosTab::setFormOpen(bool open)
{
    m_formOpen = open;
    if (m_form) {
        // Later: the form may be closing from inside its own key or click handler. The typed text is not kept.
        m_form->hide();
        m_form->deleteLater();
        // The old form lives on until the event loop deletes it, so the pointer is cleared now to
        // keep later calls away from it.
        m_form = nullptr;
    }
    if (open) {
        m_form = new AddJosForm(this);
        // Index 1 places the form after the header, which was added first, and before the list
        // box. The cast requires the layout of the list box's parent to be a QVBoxLayout.
        static_cast<QVBoxLayout*>(m_listBox->parentWidget()->layout())->insertWidget(1, m_form);
        connect(m_form, &AddJosForm::cancelled, this, [this] { setFormOpen(false); });
        connect(m_form, &AddJosForm::submitted, this, [this](const QString& name) {
            // The form closes without looking at the outcome of the call.
            m_settings->addJosEntry(name);
            setFormOpen(false);
        });
        m_form->nameField()->setFocus();
    }
    m_headerButton->setText(open ? QStringLiteral("Anuluj") : QStringLiteral("Dodaj jednostkę"));
    render();
}

void JosTab::render()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted here; it returns
    // null once the layout is empty, which ends the loop. Deleting at once, not later, also keeps
    // shownNames() from finding old rows.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& entries = m_settings->state().josState.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A divider goes before each row except the first, so three units get two dividers.
        if (i > 0) {
            auto* divider = new QFrame(m_listBox);
            divider->setProperty("divider", true);
            divider->setFrameShape(QFrame::HLine);
            m_rows->addWidget(divider);
        }
        m_rows->addWidget(makeJosRow(entries[i].name, m_listBox));
    }
    // An open form counts as content: with no units the empty-state hint is hidden while the form
    // is open and returns when it closes.
    const bool showList = !entries.isEmpty() || m_formOpen;
    m_listBox->setVisible(showList);
    m_emptyState->setVisible(!showList);
}

QStringList JosTab::shownNames() const
{
    QStringList names;
    // The labels sit inside the row widgets, so this relies on findChildren() searching below the
    // direct children. The rows are created in list order, and the names come back in that order.
    for (const theme::ElidedLabel* label : m_listBox->findChildren<theme::ElidedLabel*>(QStringLiteral("josName")))
        names << label->text();
    return names;
}

} // namespace veskar::settings
