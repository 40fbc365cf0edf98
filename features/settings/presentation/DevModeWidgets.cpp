/*
 * Provides the PIN entry for developer mode and the panel that turns the mode off. PinField holds
 * the input and checks it against a matcher it is given, so the PIN itself does not appear here.
 * DevModePinDialog wraps that field, and both Enter and the unlock button lead to tryUnlock(),
 * which accepts the dialog only after a match. DevModePanel works on the shared DevMode object and
 * locks it when its switch goes off.
 */
#include "features/settings/presentation/DevModeWidgets.h"

#include "di/DevMode.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace veskar::settings {

PinField::PinField(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_error(new QLabel(QStringLiteral("Nieprawidłowy kod"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PanelFieldLabel(QStringLiteral("Kod PIN"), this));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    // The input hint above merely suggests a digit keyboard; the validator is what rejects other
    // characters. Its pattern also matches an empty text, so Enter in an empty field still emits
    // returnPressed and the matcher decides.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    // Never squeezed below its natural height by a wrapped text above it in a centred column.
    m_edit->setMinimumHeight(m_edit->sizeHint().height());
    layout->addWidget(m_edit);
    m_error->setProperty("error", true);
    m_error->setProperty("textStyle", QStringLiteral("bodySmall"));
    // Its room is kept while hidden, so the error does not push the buttons about or overlap them.
    QSizePolicy keep = m_error->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_error->setSizePolicy(keep);
    m_error->hide();
    layout->addWidget(m_error);
    // The field only forwards Enter and does not check anything by itself; its owner has to answer
    // submitted() by calling check().
    connect(m_edit, &QLineEdit::returnPressed, this, &PinField::submitted);
}

bool PinField::check(const PinMatcher& matches)
{
    // An empty matcher refuses every PIN. Without the first test, calling it would throw
    // std::bad_function_call.
    if (matches && matches(m_edit->text()))
        return true;
    m_error->show();
    m_edit->clear();
    return false;
}

DevModePinDialog::DevModePinDialog(PinMatcher matches, QWidget* parent)
    : QDialog(parent)
    , m_matches(std::move(matches))
    , m_pin(new PinField(this))
    , m_unlock(new QPushButton(QStringLiteral("Odblokuj"), this))
    , m_cancel(new QPushButton(QStringLiteral("Anuluj"), this))
{
    setModal(true);
    setWindowTitle(QStringLiteral("Tryb deweloperski"));
    // 320 for the content plus the left and right margins of 24 each, 368 in all.
    setMaximumWidth(320 + 48);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* icon = new icons::IconView(QStringLiteral("construction"), 32, theme::StudioAppTheme::colors().primary, this);
    icon->setObjectName(QStringLiteral("dialogIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(styledLabel(QStringLiteral("Tryb deweloperski"), "titleLarge", this), 0, Qt::AlignHCenter);
    auto* text = styledLabel(QStringLiteral("Podaj kod PIN, aby odblokować narzędzia testowe."), "bodyMedium", this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(m_pin);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_unlock->setProperty("variant", QStringLiteral("filled"));
    // Push buttons in a QDialog are auto-default, so Enter in the PIN field could also click one
    // of them and try the PIN twice or cancel the dialog. With this off, Enter acts only through
    // submitted().
    m_unlock->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_unlock);
    layout->addLayout(buttons);

    connect(m_pin, &PinField::submitted, this, &DevModePinDialog::tryUnlock);
    connect(m_unlock, &QPushButton::clicked, this, &DevModePinDialog::tryUnlock);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Lets the user type the PIN at once, without clicking into the field.
    m_pin->edit()->setFocus();
}

void DevModePinDialog::tryUnlock()
{
    // After a wrong PIN the dialog stays open for another try, with the field already cleared by
    // check().
    if (m_pin->check(m_matches))
        accept();
}

DevModePanel::DevModePanel(std::shared_ptr<DevMode> devMode, QWidget* parent)
    : QWidget(parent)
    , m_devMode(std::move(devMode))
    , m_switch(new theme::ToggleSwitch)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SettingsPanel(this);
    outer->addWidget(panel);
    // Set to on without asking DevMode, which fits a panel that is shown only while the mode is
    // on. It happens before the connection below, so the handler does not run for it.
    m_switch->setChecked(true);
    panel->content()->addWidget(new PanelHeader(QStringLiteral("construction"), QStringLiteral("Tryb deweloperski"),
                                                QStringLiteral("Narzędzia testowe poza normalnym obiegiem pracy."),
                                                m_switch));

    auto* box = new QFrame(panel);
    box->setProperty("card", true);
    auto* row = new QHBoxLayout(box);
    row->addWidget(new icons::IconView(QStringLiteral("check_circle"), 20, theme::StudioAppTheme::success(), box), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(styledLabel(QStringLiteral("Skanowanie z plików"), "titleSmall", box));
    auto* body = styledLabel(QStringLiteral("Na ekranie „Skanuj\" pojawił się przycisk „Wczytaj skany z plików\" — "
                                            "analizuje PDF-y i zdjęcia bez skanera."),
                             "bodySmall", box);
    body->setWordWrap(true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    panel->content()->addWidget(box);
    panel->content()->addWidget(new SettingsInfoBanner(
        QStringLiteral("Tryb wyłącza się sam"),
        QStringLiteral(
            "Ustawienie nie jest zapisywane — po ponownym uruchomieniu aplikacji trzeba je włączyć od nowa.")));

    // Only switching off is handled. Switching on again here does not unlock the mode.
    connect(m_switch, &theme::ToggleSwitch::toggled, this, [this](bool on) {
        if (!on)
            m_devMode->lock();
    });
}

} // namespace veskar::settings
