/*
 * Puts the sign-in form on screen and carries a submitted form through to the start page. The page
 * holds the loading, success, remember-me and password-visibility flags; the card reports clicks
 * by signal, and render() writes the flags back into it. A submit starts a coroutine that checks
 * the e-mail, signs in, stores the remember-me choice, shows success briefly and navigates. The
 * page may be destroyed during a wait, so the coroutines hold a copy of the shared m_open flag,
 * which the destructor clears, and test it before touching members again.
 */
#include "app/login/LoginPage.h"

#include "app/login/EmailValidator.h"
#include "app/login/LoginParts.h"
#include "app/shell/ShellColors.h"
#include "core/AppLogger.h"

#include <veskar/async/Sleep.h>
#include <veskar/di/AsyncNotifier.h>
#include <veskar/router/Router.h>

#include <QCheckBox>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veskar::app {

namespace {

const QColor kPageBackground(0xF7, 0xF7, 0xF5);

} // namespace

LoginPage::LoginPage(LoginServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("loginPage"));
    if (!m_services.sleep)
        m_services.sleep = &async::sleep;

    m_intro = new LoginIntro(m_services.appName, this);
    m_brand = new LoginBrand(m_services.appName, ShellColors::light().onSurface, this);
    m_card = new LoginCard;

    m_cardHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_cardHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    // The entrance animation fetches this effect back with a static_cast, so the holder must keep
    // an opacity effect and no other kind.
    m_cardHolder->setGraphicsEffect(new QGraphicsOpacityEffect(m_cardHolder));

    m_version = new QLabel(this);
    m_version->setTextFormat(Qt::PlainText);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setAlignment(Qt::AlignCenter);
    QFont small = m_version->font();
    small.setPixelSize(12);
    m_version->setFont(small);
    QPalette muted = m_version->palette();
    muted.setColor(QPalette::WindowText, ShellColors::light().onSurfaceVariant);
    m_version->setPalette(muted);
    m_version->hide();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("loginPanel"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(42, 42, 42, 42);
    columnLayout->setSpacing(0);
    columnLayout->addStretch(1);
    columnLayout->addWidget(m_brand, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(28);
    columnLayout->addWidget(m_cardHolder);
    columnLayout->addSpacing(18);
    columnLayout->addWidget(m_version);
    columnLayout->addStretch(1);

    auto* panel = new QScrollArea(this);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setWidgetResizable(true);
    panel->setWidget(column);
    panel->viewport()->setAutoFillBackground(false);
    // setWidget() turns the column's background fill on, so this has to come after it; otherwise
    // the colour from paintEvent() would be covered.
    column->setAutoFillBackground(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 9 to 11 aims at 45% and 55% of the width; with the intro hidden, the panel takes the
    // whole row.
    layout->addWidget(m_intro, 9);
    layout->addWidget(panel, 11);

    connect(m_card, &LoginCard::submitted, this, &LoginPage::submit);
    connect(m_card, &LoginCard::passwordVisibilityToggled, this, [this] {
        m_isPasswordVisible = !m_isPasswordVisible;
        render();
    });
    connect(m_card, &LoginCard::rememberMeToggled, this, [this] {
        m_rememberMe = !m_rememberMe;
        render();
    });

    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(700);
    // The fade ends at t = 0.7, 490 ms into the 700, while the slide uses the full time. For a
    // card 600 high, travel is 36: the top margin goes from 36 to 0 and the bottom one from 0 to
    // 36. Their sum stays the same, so the holder keeps its height while the card moves.
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const double fade = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::min(1.0, t / 0.7));
        static_cast<QGraphicsOpacityEffect*>(m_cardHolder->graphicsEffect())->setOpacity(fade);
        const int travel = qRound(0.06 * m_card->height());
        const int offset = qRound((1 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t)) * travel);
        m_cardHolder->layout()->setContentsMargins(0, offset, 0, travel - offset);
    });

    if (m_services.version) {
        connect(m_services.version.get(), &di::AsyncStateHolder::changed, this, &LoginPage::renderVersion);
        // The version may already be there, and then no change signal need follow.
        renderVersion();
    }
    updateLayout();
    render();
}

// A coroutine that resumes later still reads false here, because its own shared_ptr copy keeps the
// flag alive after the page is gone.
LoginPage::~LoginPage()
{
    *m_open = false;
}

bool LoginPage::isWideLayout() const
{
    return width() >= kWideLayoutWidth;
}

// Asks isHidden() rather than isVisible(), so the answer is right even while the page itself is
// not on screen.
QString LoginPage::versionText() const
{
    return m_version->isHidden() ? QString() : m_version->text();
}

void LoginPage::renderVersion()
{
    const QString* version = m_services.version ? m_services.version->state().value() : nullptr;
    m_version->setText(version ? QStringLiteral("Wersja ") + *version : QString());
    m_version->setVisible(version != nullptr);
}

void LoginPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void LoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The entrance plays on the first show; hiding and showing the page again does not replay it.
    if (!m_entered) {
        m_entered = true;
        m_entrance->start();
    }
}

void LoginPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kPageBackground);
}

void LoginPage::updateLayout()
{
    // The intro carries its own brand row, so exactly one of the two is shown and the name does
    // not appear twice.
    const bool wide = isWideLayout();
    m_intro->setVisible(wide);
    m_brand->setVisible(!wide);
}

void LoginPage::render()
{
    m_card->setPasswordVisible(m_isPasswordVisible);
    m_card->setRememberMe(m_rememberMe);
    // Loading wins over success if both flags were set.
    m_card->button()->setLook(m_isLoading   ? AnimatedLoginButton::Look::Loading
                              : m_isSuccess ? AnimatedLoginButton::Look::Success
                                            : AnimatedLoginButton::Look::Default);
}

void LoginPage::submit()
{
    // Only the default look takes taps: not while signing in, not during the success pause.
    if (m_isLoading || m_isSuccess)
        return;
    // The coroutine runs at once up to its first real wait. Dropping the returned task does not
    // cancel it, so it can outlive this call and the page.
    handleLogin();
}

QCoro::Task<> LoginPage::handleLogin()
{
    const std::optional<QString> emailError = validateEmail(m_card->emailField()->text());
    m_card->emailField()->setError(emailError);
    if (emailError)
        co_return;

    m_isLoading = true;
    m_isSuccess = false;
    render();

    // Taken into the coroutine's own frame before the wait: afterwards the page, and m_open and
    // m_services with it, may no longer exist.
    const auto open = m_open;
    const auto signIn = m_services.signIn;
    const QString email = m_card->emailField()->text();
    const QString password = m_card->passwordField()->text();
    // Named tasks: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<Result<>> signingIn = signIn(email, password);
    const Result<> result = co_await signingIn;
    if (!*open)
        co_return;

    m_isLoading = false;
    render();
    if (!result) {
        if (m_services.showError)
            m_services.showError(result.error());
        co_return;
    }

    const auto setRememberMe = m_services.setRememberMe;
    // The flag is read after sign-in, so a toggle made while waiting still counts.
    QCoro::Task<Result<>> storing = setRememberMe(m_rememberMe);
    const Result<> stored = co_await storing;
    // A failed store is logged and sign-in goes on. The log touches no member, so it may come
    // before the check of open.
    if (!stored)
        appLogger().w(QStringLiteral("Failed to persist rememberMe flag: ") + stored.error()->displayMessage());
    if (!*open)
        co_return;
    QCoro::Task<> success = handleLoginSuccess();
    co_await success;
}

QCoro::Task<> LoginPage::handleLoginSuccess()
{
    const auto open = m_open;
    if (*open) {
        // Never reset on this path, so submit() keeps ignoring clicks during the pause and after
        // it.
        m_isSuccess = true;
        render();
    }
    const auto sleep = m_services.sleep;
    QCoro::Task<> pause = sleep(kSuccessPause);
    co_await pause;
    if (!*open) {
        appLogger().d(QStringLiteral("Login success arrived after the login page had closed"));
        co_return;
    }
    // The callback takes precedence over the router; with neither, the page stays as it is.
    if (m_services.goToSearch) {
        m_services.goToSearch();
    } else if (auto* router = router::Router::of(this)) {
        router->goNamed(QStringLiteral("search"));
    }
}

} // namespace veskar::app
