/*
 * Draws and arranges the widgets of the sign-in page: the text field with its error line, the
 * animated button, the brand row, the dark intro panel and the card that joins the form together.
 * The card decides nothing about sign-in: clicks leave it as signals, and its setters bring the
 * resulting state back. The button paints itself from three numbers, m_fade, m_lift and m_spin,
 * which its animations write before asking for a repaint. Card and intro paint their own
 * backgrounds beneath ordinary child widgets.
 */
#include "app/login/LoginParts.h"

#include "app/shell/ShellColors.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/BrandMark.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veskar::app {

namespace {

const QColor kIntroBackground(0x20, 0x26, 0x2B);
// Room around the card's visible box for its shadow. The maximum width, the layout margins and the
// painting all count on it, so they must go on using the same value.
constexpr int kShadowPad = 16;

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text shows a string that contains markup, such as an application name, literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Qt evaluates style sheet selectors on a dynamic property when a widget is polished, so a changed
// property shows after unpolish and polish, not by itself.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Sets no start or end value: the caller must give both before start(). The owner deletes the
// animation as its child.
QVariantAnimation* animation(QObject* owner, int durationMs, QEasingCurve curve)
{
    auto* a = new QVariantAnimation(owner);
    a->setDuration(durationMs);
    a->setEasingCurve(curve);
    return a;
}

} // namespace

LoginTextField::LoginTextField(const QString& label, bool obscured, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_input(new QLineEdit(this))
    , m_error(new QLabel(this))
{
    const ShellColors& colors = ShellColors::light();
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(0, 0, 0, 0);
    auto* title = textLabel(label, 13, QFont::DemiBold, colors.onSurface, this);
    title->setObjectName(QStringLiteral("fieldLabel"));
    labelRow->addWidget(title);
    labelRow->addStretch(1);
    // Null leaves the label alone in its row; otherwise the stretch pushes the widget to the right
    // edge.
    if (trailing)
        labelRow->addWidget(trailing);

    m_input->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    m_input->setMinimumHeight(40);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setProperty("error", true);
    m_error->setTextFormat(Qt::PlainText);
    QPalette errorColours = m_error->palette();
    errorColours.setColor(QPalette::WindowText, colors.error);
    m_error->setPalette(errorColours);
    // A hidden label takes no room in the layout, so the field grows when an error appears and
    // shrinks when it goes.
    m_error->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(labelRow);
    layout->addWidget(m_input);
    layout->addWidget(m_error);
}

QString LoginTextField::text() const
{
    return m_input->text();
}

// Whether the optional holds a value decides the error state, not its text: an empty string still
// marks the field, while nullopt clears the text, hides the line and resets the property.
void LoginTextField::setError(const std::optional<QString>& error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_input->setProperty("error", error.has_value());
    repolish(m_input);
}

std::optional<QString> LoginTextField::error() const
{
    // isHidden() reflects setError() alone, so an error is reported even before the page has been
    // shown.
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

AnimatedLoginButton::AnimatedLoginButton(QWidget* parent)
    : QPushButton(parent)
    , m_crossFade(animation(this, 250, QEasingCurve::InOutQuad))
    , m_hover(animation(this, 140, QEasingCurve::OutCubic))
    , m_spinner(animation(this, 900, QEasingCurve::Linear))
{
    setObjectName(QStringLiteral("loginButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(QStringLiteral("Zaloguj się"));
    connect(m_crossFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toDouble();
        update();
    });
    connect(m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_lift = v.toDouble();
        update();
    });
    m_spinner->setStartValue(0);
    m_spinner->setEndValue(360);
    // Loops without end until setLook() leaves Loading and stops it.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toInt();
        update();
    });
}

// A constant hint keeps the button from resizing when its wording changes between looks.
QSize AnimatedLoginButton::sizeHint() const
{
    return {320, 46};
}

void AnimatedLoginButton::setLook(Look look)
{
    // The page sends the look on each render, for instance after a password toggle. Without this
    // return, such a call would restart the cross-fade.
    if (look == m_look)
        return;
    m_previous = m_look;
    m_look = look;
    // paintLook() draws its own copies of these words, so a change here has to be made there too;
    // this text is what the QPushButton itself reports.
    switch (look) {
    case Look::Default:
        setText(QStringLiteral("Zaloguj się"));
        break;
    case Look::Loading:
        setText(QStringLiteral("Logowanie..."));
        break;
    case Look::Success:
        setText(QStringLiteral("Sukces!"));
        break;
    }
    setCursor(look == Look::Default ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (look == Look::Loading)
        m_spinner->start();
    else
        m_spinner->stop();
    if (look != Look::Default)
        m_lift = 0;
    // Set by hand so that a repaint starts from the old look at full strength. stop() is needed
    // because start() does nothing on a running animation, and an unfinished fade has to begin
    // again from 0.
    m_fade = 0;
    m_crossFade->stop();
    m_crossFade->setStartValue(0.0);
    m_crossFade->setEndValue(1.0);
    m_crossFade->start();
    update();
}

void AnimatedLoginButton::enterEvent(QEnterEvent* event)
{
    if (m_look == Look::Default) {
        m_hover->stop();
        // Starting from the present lift avoids a jump: if the pointer returns while the button is
        // at 0.4 on its way down, it rises from 0.4.
        m_hover->setStartValue(m_lift);
        m_hover->setEndValue(1.0);
        m_hover->start();
    }
    QPushButton::enterEvent(event);
}

// Not tied to the look, unlike enterEvent(), so the lift also settles back to 0 when the pointer
// leaves during loading or success.
void AnimatedLoginButton::leaveEvent(QEvent* event)
{
    m_hover->stop();
    m_hover->setStartValue(m_lift);
    m_hover->setEndValue(0.0);
    m_hover->start();
    QPushButton::leaveEvent(event);
}

void AnimatedLoginButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With m_fade at 0.25 the old look is drawn at 0.75 and the new one over it at 0.25; at 1 the
    // old one is skipped. QPushButton's own painting is not called.
    if (m_fade < 1)
        paintLook(painter, m_previous, 1 - m_fade);
    paintLook(painter, m_look, m_fade);
}

void AnimatedLoginButton::paintLook(QPainter& painter, Look look, double opacity)
{
    const ShellColors& colors = ShellColors::light();
    painter.save();
    painter.setOpacity(opacity);
    const double lift = look == Look::Default ? m_lift : 0;
    // The box is one pixel lower than the widget's top to leave space for the lift. At height 46
    // it spans 1 to 46 at rest and 0 to 45 when fully lifted, so it moves without changing size.
    const QRectF box = QRectF(rect()).adjusted(0, 1 - lift, 0, -lift);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    painter.fillPath(shape, look == Look::Success ? colors.success : colors.primary);

    QFont label = font();
    label.setPixelSize(15);
    label.setWeight(QFont::DemiBold);
    painter.setFont(label);
    const QString text = look == Look::Default   ? QStringLiteral("Zaloguj się")
                         : look == Look::Loading ? QStringLiteral("Logowanie...")
                                                 : QStringLiteral("Sukces!");
    const double textWidth = QFontMetricsF(label).horizontalAdvance(text);
    const double iconSize = 18;
    // Text, an 8 pixel gap and the icon are centred as one group. In a box 320 wide with text 80
    // wide, total is 106 and x is 160 - 53 = 107.
    const double total = textWidth + 8 + iconSize;
    double x = box.center().x() - total / 2;
    const double y = box.center().y();
    painter.setPen(Qt::white);
    if (look == Look::Loading) {
        painter.save();
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The minus
        // sign makes the arc turn clockwise, and a span of 270 degrees leaves a quarter open. At
        // m_spin = 90 the arc starts at six o'clock.
        painter.drawArc(QRectF(x + 1, y - iconSize / 2 + 1, iconSize - 2, iconSize - 2), -m_spin * 16, 270 * 16);
        painter.restore();
        painter.drawText(QRectF(x + iconSize + 8, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter, text);
    } else if (look == Look::Success) {
        icons::paintIcon(painter, u"check", QRectF(x, y - iconSize / 2, iconSize, iconSize), Qt::white);
        painter.drawText(QRectF(x + iconSize + 8, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter, text);
    } else {
        // This look has its icon after the text, while the other two put theirs before it.
        painter.drawText(QRectF(x, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter, text);
        icons::paintIcon(painter, u"arrow_forward", QRectF(x + textWidth + 8, y - iconSize / 2, iconSize, iconSize),
                         Qt::white);
    }
    painter.restore();
}

BrandMark::BrandMark(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(48, 48);
}

void BrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    theme::paintBrandMark(painter, QRectF(rect()));
}

LoginBrand::LoginBrand(const QString& appName, QColor textColor, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new BrandMark(this));
    auto* name = textLabel(appName, 26, QFont::Bold, textColor, this);
    name->setObjectName(QStringLiteral("brandName"));
    layout->addWidget(name);
    // Keeps the mark and name together at the left when the row is wider than they need.
    layout->addStretch(1);
}

LoginIntro::LoginIntro(const QString& appName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginIntro"));
    const ShellColors& colors = ShellColors::light();
    const QColor lightGrey(0xC9, 0xD1, 0xD9);

    auto* eyebrow = textLabel(QStringLiteral("Ankiety papierowe pod kontrolą"), 14, QFont::Bold, colors.primary, this);
    auto* headline = textLabel(QStringLiteral("Od wydruku do czytelnych wyników."), 40, QFont::Bold, Qt::white, this);
    // Without wrapping, the minimum width of the panel would be that of the whole headline on one
    // line.
    headline->setWordWrap(true);
    auto* message =
        textLabel(QStringLiteral("Jedno spokojne miejsce do skanowania, sprawdzania i analizowania ankiet w szpitalu."),
                  16, QFont::Normal, lightGrey, this);
    message->setWordWrap(true);

    auto* trustIcon = new icons::IconView(QStringLiteral("shield"), 20, lightGrey, this);
    auto* trustTitle =
        textLabel(QStringLiteral("Dostęp dla uprawnionych użytkowników"), 14, QFont::DemiBold, Qt::white, this);
    auto* trustText =
        textLabel(QStringLiteral("Twoje dane logowania są chronione."), 13, QFont::Normal, lightGrey, this);
    auto* trustColumn = new QVBoxLayout;
    trustColumn->setSpacing(2);
    trustColumn->addWidget(trustTitle);
    trustColumn->addWidget(trustText);
    auto* trust = new QHBoxLayout;
    trust->setSpacing(10);
    trust->addWidget(trustIcon, 0, Qt::AlignTop);
    trust->addLayout(trustColumn, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 42, 48, 42);
    layout->addWidget(new LoginBrand(appName, Qt::white, this));
    // This stretch and its twin below the message share the spare height, which holds the brand at
    // the top, the access note at the bottom and the message between them.
    layout->addStretch(1);
    layout->addWidget(eyebrow);
    layout->addSpacing(12);
    layout->addWidget(headline);
    layout->addSpacing(16);
    layout->addWidget(message);
    layout->addStretch(1);
    layout->addLayout(trust);
}

void LoginIntro::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kIntroBackground);
    QColor glow = ShellColors::light().primary;
    glow.setAlphaF(0.35);
    QColor clear = glow;
    clear.setAlphaF(0);
    // The glow spreads from the bottom left corner over 0.8 of the longer side: in a panel of 500
    // by 800 it fades from 0.35 to clear over 640 pixels.
    QRadialGradient gradient(QPointF(0, height()), std::max(width(), height()) * 0.8);
    gradient.setColorAt(0, glow);
    gradient.setColorAt(1, clear);
    painter.fillRect(rect(), gradient);
    QColor ring(Qt::white);
    ring.setAlphaF(0.06);
    painter.setPen(QPen(ring, 28));
    painter.setBrush(Qt::NoBrush);
    // The ring's centre lies beyond the right edge, so part of it shows. At height 800 the radius
    // is 256 and the centre is 64 pixels outside, at y = 224; the 28 pixel line reaches 206 pixels
    // into the panel.
    const double radius = height() * 0.32;
    painter.drawEllipse(QPointF(width() + radius * 0.25, height() * 0.28), radius, radius);
}

LoginCard::LoginCard(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("loginCard"));
    const ShellColors& colors = ShellColors::light();
    // 532 in total, which leaves at most 500 for the visible box once the shadow space is taken
    // off both sides.
    setMaximumWidth(500 + 2 * kShadowPad);
    setAutoFillBackground(false);

    auto* title = textLabel(QStringLiteral("Witaj ponownie"), 28, QFont::Bold, colors.onSurface, this);
    title->setObjectName(QStringLiteral("title"));
    auto* subtitle = textLabel(QStringLiteral("Zaloguj się, aby rozpocząć pracę."), 15, QFont::Normal,
                               colors.onSurfaceVariant, this);
    subtitle->setObjectName(QStringLiteral("subtitle"));

    m_email = new LoginTextField(QStringLiteral("Adres e-mail"), false, nullptr, this);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    // Created before the password field, which takes it as the trailing widget of its label row.
    m_visibility = new QPushButton(this);
    m_visibility->setObjectName(QStringLiteral("passwordVisibility"));
    m_visibility->setProperty("variant", QStringLiteral("text"));
    m_visibility->setCursor(Qt::PointingHandCursor);
    // A click here leaves the keyboard focus and the caret in the password field, and Tab passes
    // the button by.
    m_visibility->setFocusPolicy(Qt::NoFocus);
    connect(m_visibility, &QPushButton::clicked, this, &LoginCard::passwordVisibilityToggled);
    m_password = new LoginTextField(QStringLiteral("Hasło"), true, m_visibility, this);
    m_password->setObjectName(QStringLiteral("passwordField"));

    m_rememberRow = new QWidget(this);
    m_rememberRow->setObjectName(QStringLiteral("rememberMeRow"));
    m_rememberRow->setCursor(Qt::PointingHandCursor);
    m_rememberMe = new QCheckBox(m_rememberRow);
    m_rememberMe->setObjectName(QStringLiteral("rememberMe"));
    auto* rememberText = textLabel(QStringLiteral("Zapamiętaj mnie na tym urządzeniu"), 14, QFont::Normal,
                                   colors.onSurface, m_rememberRow);
    rememberText->setObjectName(QStringLiteral("rememberMeText"));
    auto* rememberLayout = new QHBoxLayout(m_rememberRow);
    rememberLayout->setContentsMargins(0, 4, 0, 4);
    rememberLayout->addWidget(m_rememberMe);
    rememberLayout->addWidget(rememberText, 1);
    // The box itself reports a toggle; the row and its text report taps elsewhere on the row.
    connect(m_rememberMe, &QCheckBox::clicked, this, [this](bool) {
        // Qt has already flipped the box when clicked arrives. From unchecked, a click checks it,
        // this line unchecks it, and the page then flips its flag and checks it again through
        // setRememberMe(). setChecked() does not emit clicked, so there is no loop.
        m_rememberMe->setChecked(!m_rememberMe->isChecked()); // the page decides
        emit rememberMeToggled();
    });
    // The filter is not put on the box, which reports through its own signal; otherwise one click
    // on it would count twice and cancel out.
    m_rememberRow->installEventFilter(this);
    rememberText->installEventFilter(this);

    m_button = new AnimatedLoginButton(this);
    connect(m_button, &QPushButton::clicked, this, &LoginCard::submitted);

    auto* footerIcon = new icons::IconView(QStringLiteral("shield"), 16, colors.onSurfaceVariant, this);
    auto* footerText =
        textLabel(QStringLiteral("Bezpieczne logowanie"), 12, QFont::Normal, colors.onSurfaceVariant, this);
    footerText->setObjectName(QStringLiteral("footer"));
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(footerIcon);
    footer->addWidget(footerText);
    footer->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    // 54 on each side: 16 for the shadow, then 38 inside the visible box.
    layout->setContentsMargins(38 + kShadowPad, 38 + kShadowPad, 38 + kShadowPad, 38 + kShadowPad);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addSpacing(6);
    layout->addWidget(subtitle);
    layout->addSpacing(28);
    layout->addWidget(m_email);
    layout->addSpacing(18);
    layout->addWidget(m_password);
    layout->addSpacing(14);
    layout->addWidget(m_rememberRow);
    layout->addSpacing(20);
    layout->addWidget(m_button);
    layout->addSpacing(20);
    layout->addLayout(footer);

    // Gives the visibility button its first text and icon, which it has not had until now.
    setPasswordVisible(false);
    setRememberMe(false);
}

// The button names what a click will do next, so it reads "Ukryj" while the password is visible.
// Changing the echo mode leaves the typed text as it is.
void LoginCard::setPasswordVisible(bool visible)
{
    const QColor colour = ShellColors::light().primary;
    m_visibility->setText(visible ? QStringLiteral("Ukryj") : QStringLiteral("Pokaż"));
    m_visibility->setIcon(icons::icon(visible ? u"visibility_off" : u"visibility", colour));
    m_password->input()->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
}

void LoginCard::setRememberMe(bool remember)
{
    m_rememberMe->setChecked(remember);
}

void LoginCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow drawn by hand: the page fades the card in with an opacity effect, and Qt
    // cannot nest a drop-shadow effect inside it.
    const QRectF box = QRectF(rect()).adjusted(kShadowPad, kShadowPad, -kShadowPad, -kShadowPad);
    painter.setPen(Qt::NoPen);
    // Goes from the widest shape inwards. Alpha rises from 0.000625 at i = 16 to 0.010 at i = 1,
    // and as the shapes overlap, the shade deepens towards the card. The 6 shifts the shadow
    // downwards, and the radius grows with i to keep the corners parallel.
    for (int i = kShadowPad; i > 0; --i) {
        QColor shade(0x1E, 0x37, 0x5A);
        shade.setAlphaF(0.010 * (kShadowPad - i + 1) / kShadowPad);
        painter.setBrush(shade);
        painter.drawRoundedRect(box.adjusted(-i, -i + 6, i, i + 6), 22 + i, 22 + i);
    }
    QPainterPath card;
    // The half pixel inset puts the one pixel outline on pixel centres, so its straight edges stay
    // sharp.
    card.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    painter.fillPath(card, Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ShellColors::light().outline, 1));
    painter.drawPath(card);
}

// Does not look at watched, so the filter belongs on the remember-me row and its text and nowhere
// else: a left button release on another watched object would toggle the flag too.
bool LoginCard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit rememberMeToggled();
        // Ends the event here. Passed on from the text, it could reach the row, whose filter would
        // report a second toggle and undo the first.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace veskar::app
