/*
 * Lets the user choose a survey, edit its period and start exports. Presets and date picks change
 * only a draft; applying hands it to the shared period notifier, whose change signal rebuilds the
 * draft from the new state. Exports use the notifier's applied period, so unapplied edits do not
 * affect them. Until setSurveys has supplied a survey, presets, survey choice and response export
 * do nothing.
 */
#include "features/survey_results/presentation/SummarySettingsPanel.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <plenko/Markup.h>

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>

namespace veskar::results {

namespace {

const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

QLabel* plainLabel(const QString& text, const QString& style = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(colours().outlineVariant.name()));
    return line;
}

// Combo box entries and their tooltips get the survey name without its markup, since the tags
// would otherwise be shown as text.
QString stripped(const QString& text)
{
    return QString::fromStdString(plenko::stripMarkup(text.toStdString()));
}

} // namespace

// Runs a modal dialog and blocks until it closes. Cancelling or closing it returns an invalid
// date, which pickEnd reads as "leave the draft alone".
QDate pickDateInDialog(QWidget* parent, const QString& help, QDate initial)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(help);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(plainLabel(help));
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setLocale(QLocale(QLocale::Polish));
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(initial);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Double-clicking a day or pressing Enter on it accepts at once, without a click on OK.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? calendar->selectedDate() : QDate();
}

SummarySettingsPanel::SummarySettingsPanel(std::shared_ptr<SummaryPeriodNotifier> period,
                                           SettingsPanelServices services, QWidget* parent)
    : QWidget(parent)
    , m_period(std::move(period))
    , m_services(std::move(services))
{
    // The three services below get defaults because later code calls them without a check, and
    // calling an empty std::function throws. The two export services have no default and are
    // tested where they are used.
    if (!m_services.today)
        m_services.today = [] { return QDate::currentDate(); };
    if (!m_services.pickDate)
        m_services.pickDate = pickDateInDialog;
    if (!m_services.scanDates)
        m_services.scanDates = []() -> const QList<ScanDate>* { return nullptr; };
    setObjectName(QStringLiteral("summarySettingsPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#summarySettingsPanel { background: %1; border-radius: 16px; }")
                      .arg(colours().surfaceContainerLowest.name()));
    const QString mutedStyle = QStringLiteral("color: %1; font-size: 13px;").arg(colours().onSurfaceVariant.name());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // Heading and picker.
    m_topRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_topRow->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* kicker = new QHBoxLayout;
    kicker->addWidget(new icons::IconView(QStringLiteral("settings"), 18, colours().primary));
    kicker->addWidget(
        plainLabel(QStringLiteral("PANEL WYNIKÓW"),
                   QStringLiteral("color: %1; font-size: 11px; font-weight: 700;").arg(colours().primary.name())),
        1);
    heading->addLayout(kicker);
    heading->addWidget(plainLabel(QStringLiteral("Ustaw widok"), QStringLiteral("font-size: 20px; font-weight: 700;")));
    heading->addWidget(plainLabel(QStringLiteral("Wybrana ankieta zmienia podsumowanie, listę pytań i eksport."),
                                  mutedStyle));
    m_topRow->addLayout(heading, 1);
    auto* pickerBox = new QVBoxLayout;
    pickerBox->addWidget(plainLabel(QStringLiteral("Ankieta"), QStringLiteral("font-weight: 700; font-size: 12px;")));
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("surveyPicker"));
    // Sizes the box by the minimum length below instead of its longest entry, so a long survey
    // name cannot force the panel wider.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(12);
    pickerBox->addWidget(m_picker);
    m_topRow->addLayout(pickerBox);
    column->addLayout(m_topRow);
    column->addWidget(divider());

    // Period block and export block.
    m_bottomRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_bottomRow->setSpacing(14);
    auto* periodBox = new QVBoxLayout;
    periodBox->setSpacing(10);
    auto* periodHead = new QHBoxLayout;
    auto* periodTitles = new QVBoxLayout;
    periodTitles->addWidget(plainLabel(QStringLiteral("Zakres czasu"),
                                       QStringLiteral("font-size: 16px; font-weight: 700;")));
    periodTitles->addWidget(plainLabel(QStringLiteral("Wybierz skrót albo własne daty."), mutedStyle));
    periodHead->addLayout(periodTitles, 1);
    m_status = plainLabel(QString());
    m_status->setObjectName(QStringLiteral("periodStatus"));
    m_status->setWordWrap(false);
    periodHead->addWidget(m_status, 0, Qt::AlignTop);
    periodBox->addLayout(periodHead);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    const std::pair<PeriodPreset, QString> presetTexts[] = {{PeriodPreset::last30Days, QStringLiteral("30 dni")},
                                                            {PeriodPreset::quarter, QStringLiteral("Kwartał")},
                                                            {PeriodPreset::whole, QStringLiteral("Cały okres")}};
    for (const auto& [preset, text] : presetTexts) {
        auto* button = new QPushButton(text);
        button->setCheckable(true);
        // showDraft and presetButton find a button by this property, so it must hold the same
        // integer value as the enum.
        button->setProperty("preset", int(preset));
        // The init-capture copies the preset into the handler, which outlives the loop and its
        // structured binding.
        connect(button, &QPushButton::clicked, this, [this, preset = preset] { choosePreset(preset); });
        presets->addWidget(button);
        m_presets.append(button);
    }
    periodBox->addLayout(presets);
    auto* dates = new QHBoxLayout;
    // One pass builds the start field and the next the end field. The flag is captured by value,
    // so each button keeps telling pickEnd which end it edits.
    for (bool start : {true, false}) {
        auto* box = new QVBoxLayout;
        box->addWidget(plainLabel(start ? QStringLiteral("Od") : QStringLiteral("Do"),
                                  QStringLiteral("font-weight: 700; font-size: 12px;")));
        auto* field = new QPushButton;
        field->setObjectName(start ? QStringLiteral("periodStartField") : QStringLiteral("periodEndField"));
        field->setIcon(icons::icon(QStringLiteral("date_range"), colours().onSurfaceVariant));
        connect(field, &QPushButton::clicked, this, [this, start] { pickEnd(start); });
        box->addWidget(field);
        dates->addLayout(box);
        (start ? m_startField : m_endField) = field;
    }
    periodBox->addLayout(dates);
    m_error = plainLabel(QString(), QStringLiteral("color: %1; font-size: 12px;").arg(colours().error.name()));
    m_error->setObjectName(QStringLiteral("periodError"));
    m_error->hide();
    periodBox->addWidget(m_error);
    m_apply =
        new QPushButton(icons::icon(QStringLiteral("check"), colours().primary), QStringLiteral("Zastosuj zakres"));
    m_apply->setObjectName(QStringLiteral("applyPeriod"));
    connect(m_apply, &QPushButton::clicked, this, &SummarySettingsPanel::apply);
    periodBox->addWidget(m_apply);
    m_bottomRow->addLayout(periodBox, 1);

    m_bottomDivider = divider();
    m_bottomRow->addWidget(m_bottomDivider);
    // The export block is a widget rather than a bare layout so that relayout can fix its width.
    // It must remain the third item of the bottom row, after the period block and the divider,
    // because relayout fetches it by index 2.
    auto* exportWidget = new QWidget;
    auto* exportBox = new QVBoxLayout(exportWidget);
    exportBox->setContentsMargins(0, 0, 0, 0);
    exportBox->setSpacing(8);
    auto* exportHead = new QHBoxLayout;
    exportHead->addWidget(new icons::IconView(QStringLiteral("download"), 20, colours().primary));
    exportHead->addWidget(
        plainLabel(QStringLiteral("Eksport danych"), QStringLiteral("font-size: 16px; font-weight: 700;")), 1);
    exportBox->addLayout(exportHead);
    exportBox->addWidget(plainLabel(QStringLiteral("Wykresy w PDF oraz podgląd i zapis odpowiedzi w CSV lub Excel."),
                                    mutedStyle));
    auto row = [&](const QString& name, QLabel* value) {
        auto* line = new QHBoxLayout;
        auto* label = plainLabel(name, mutedStyle);
        label->setWordWrap(false);
        line->addWidget(label);
        value->setWordWrap(false);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value, 1);
        exportBox->addLayout(line);
    };
    m_exportPeriod = plainLabel(QString(), QStringLiteral("font-weight: 700;"));
    m_exportPeriod->setObjectName(QStringLiteral("exportPeriod"));
    row(QStringLiteral("Zakres eksportu"), m_exportPeriod);
    row(QStringLiteral("Formaty"),
        plainLabel(QStringLiteral("PDF / CSV / Excel"), QStringLiteral("font-weight: 700;")));
    if (m_services.chartReportButton) {
        // The button receives a function rather than values, so each call reads the survey and
        // applied period of that moment. It yields nullopt while no survey is shown.
        exportBox->addWidget(m_services.chartReportButton([this]() -> std::optional<std::pair<QString, SummaryPeriod>> {
            if (!m_shown)
                return std::nullopt;
            return std::pair(m_shown->id, m_period->state());
        }));
    }
    m_export = new QPushButton(QStringLiteral("Eksportuj odpowiedzi…"));
    m_export->setObjectName(QStringLiteral("exportResponses"));
    m_export->setProperty("variant", QStringLiteral("filled"));
    // Enabling depends only on the service, so the button can be clicked before the first
    // setSurveys; the handler therefore checks for a shown survey as well.
    m_export->setEnabled(bool(m_services.exportResponses));
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (m_services.exportResponses && m_shown)
            m_services.exportResponses(this, m_shown->id, m_period->state());
    });
    exportBox->addWidget(m_export);
    m_bottomRow->addWidget(exportWidget);
    column->addLayout(m_bottomRow);

    // activated fires on a user's choice and not when setSurveys refills the box. The index can be
    // used on m_surveys directly because the entries are added in that order; picking the survey
    // already shown reports nothing.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_surveys.size() || !m_shown)
            return;
        if (m_surveys[index].id != m_shown->id)
            emit surveyChosen(m_surveys[index]);
    });
    // Any period change, whether applied here or made elsewhere through the shared notifier,
    // discards the draft and starts again from the new state.
    connect(m_period.get(), &SummaryPeriodNotifier::changed, this, &SummarySettingsPanel::resetDraft);
    // Comes last because relayout reaches into both rows, the picker and the divider, which must
    // exist by then.
    relayout(width());
}

// Gives null for the custom preset, which has no button.
QPushButton* SummarySettingsPanel::presetButton(PeriodPreset preset) const
{
    for (QPushButton* button : m_presets) {
        if (button->property("preset").toInt() == int(preset))
            return button;
    }
    return nullptr;
}

void SummarySettingsPanel::setSurveys(const QList<SurveyItem>& surveys, const SurveyItem& shown)
{
    // The first call counts as a change. When the same survey arrives again, for example with a
    // refreshed list, the draft is kept, so dates picked but not yet applied survive.
    const bool surveyChanged = !m_shown || m_shown->id != shown.id;
    m_surveys = surveys;
    m_shown = shown;
    // Clearing, filling and selecting would each send index signals for intermediate states; the
    // blocker holds them back until the function returns.
    QSignalBlocker block(m_picker);
    m_picker->clear();
    for (const SurveyItem& survey : surveys) {
        m_picker->addItem(stripped(survey.name) + QStringLiteral(" (") + survey.shortUid + QLatin1Char(')'), survey.id);
        m_picker->setItemData(m_picker->count() - 1, theme::plainToolTip(stripped(survey.name)), Qt::ToolTipRole);
    }
    // The lookup goes by the id stored with each entry. If the shown survey is not in the list,
    // findData returns -1 and the box has no selection.
    m_picker->setCurrentIndex(m_picker->findData(shown.id));
    m_exportPeriod->setText(m_period->state().label());
    if (surveyChanged)
        resetDraft();
}

// Reads the scan dates again, which can move the ends of a period without dates of its own.
// Unapplied edits are lost.
void SummarySettingsPanel::refreshBounds()
{
    resetDraft();
}

void SummarySettingsPanel::resetDraft()
{
    if (!m_shown)
        return;
    const QDate today = m_services.today();
    // The bounds fill in whatever ends the period lacks. For the whole period with scans from 3
    // March to 20 May the draft holds those two days, hidden behind dashes but ready as the other
    // end once one date is picked.
    m_draft = PeriodDraft::fromPeriod(m_period->state(), dateBoundsOf(*m_shown, m_services.scanDates(), today), today);
    m_error->clear();
    m_error->hide();
    m_exportPeriod->setText(m_period->state().label());
    showDraft();
}

void SummarySettingsPanel::choosePreset(PeriodPreset preset)
{
    if (!m_shown)
        return;
    // Read once and used for both the bounds and the preset, so the two cannot disagree around
    // midnight.
    const QDate today = m_services.today();
    m_draft = PeriodDraft::forPreset(preset, dateBoundsOf(*m_shown, m_services.scanDates(), today), today);
    m_error->hide();
    showDraft();
}

void SummarySettingsPanel::pickEnd(bool start)
{
    const QDate picked =
        m_services.pickDate(this,
                            start ? QStringLiteral("Wybierz datę początkową") : QStringLiteral("Wybierz datę końcową"),
                            start ? m_draft.start : m_draft.end);
    if (!picked.isValid())
        return;
    (start ? m_draft.start : m_draft.end) = picked;
    // One picked date makes the draft custom while the other end stays: changing the end of a
    // quarter from 30 June to 15 June keeps 1 April as the start. An end before the start is
    // accepted here and refused only by apply.
    m_draft.preset = PeriodPreset::custom;
    m_error->hide();
    showDraft();
}

void SummarySettingsPanel::apply()
{
    // Equal dates pass, since a one-day period is valid. On an inverted draft the notifier is left
    // untouched and the message stays until the next preset, picked date or reset.
    if (m_draft.isInverted()) {
        m_error->setText(QStringLiteral("Data końcowa nie może być wcześniejsza niż początkowa."));
        m_error->show();
        return;
    }
    // The panel does not update itself here; the notifier's change signal does that through
    // resetDraft.
    m_period->setPeriod(m_draft.toPeriod());
}

void SummarySettingsPanel::showDraft()
{
    // Also corrects Qt's own toggling: clicking the preset already active unchecks its button, and
    // this loop checks it again. A custom draft matches no button, so all end up unchecked.
    for (QPushButton* button : m_presets)
        button->setChecked(button->property("preset").toInt() == int(m_draft.preset));
    const bool whole = m_draft.preset == PeriodPreset::whole;
    m_startField->setText(whole ? QStringLiteral("—") : formatResultsDate(m_draft.start));
    m_endField->setText(whole ? QStringLiteral("—") : formatResultsDate(m_draft.end));
    // Compares the resulting periods, not the presets. The 30-day preset and custom dates both
    // become a range, so choosing "30 dni" while the same 30 days are applied as a range still
    // shows as active.
    const bool pending = m_draft.toPeriod() != m_period->state();
    m_status->setText(pending ? QStringLiteral("Do zastosowania") : QStringLiteral("Aktywny"));
    const QColor tint = pending ? colours().primary : colours().onSurfaceVariant;
    QColor background = tint;
    // The badge background is the text colour at 10 percent opacity; the HexArgb form below is
    // needed to carry that alpha into the style sheet.
    background.setAlphaF(0.10);
    m_status->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px; "
                                           "font-size: 12px; font-weight: 700;")
                                .arg(tint.name(), background.name(QColor::HexArgb)));
}

void SummarySettingsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(event->size().width());
}

// Switches between stacked blocks below 700 pixels and side-by-side blocks from 700 up. It runs at
// the end of construction and on each resize.
void SummarySettingsPanel::relayout(int width)
{
    const bool wide = width >= 700;
    // Most resize steps stay on one side of the limit: going from 699 to 700 rearranges the rows,
    // going on to 900 returns here. The direction is tested along with the flag so that both must
    // match the target before the work is skipped.
    if (wide == m_wide && m_topRow->direction() == (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    m_wide = wide;
    m_topRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // In the wide form the first block takes the spare width, leaving the picker and the export
    // block at their fixed sizes.
    m_topRow->setStretch(0, wide ? 1 : 0);
    m_bottomRow->setStretch(0, wide ? 1 : 0);
    m_bottomRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_bottomRow->setSpacing(wide ? 24 : 14);
    // setFixedWidth sets the minimum as well as the maximum. Passing QWIDGETSIZE_MAX lifts the
    // upper limit but leaves a huge minimum, so the narrow branch below must bring it back to 0 or
    // the panel could not shrink.
    m_picker->setFixedWidth(wide ? 430 : QWIDGETSIZE_MAX);
    if (wide)
        m_picker->setMinimumWidth(430);
    else
        m_picker->setMinimumWidth(0);
    // The line is horizontal, so it separates stacked blocks only and is hidden when they stand
    // side by side.
    m_bottomDivider->setVisible(!wide);
    if (QWidget* exportWidget = m_bottomRow->itemAt(2)->widget()) {
        // The same two steps as for the picker: the narrow form releases the fixed 300 pixels and
        // then resets the minimum.
        exportWidget->setFixedWidth(wide ? 300 : QWIDGETSIZE_MAX);
        if (!wide)
            exportWidget->setMinimumWidth(0);
    }
}

} // namespace veskar::results
