#pragma once

// The login page's parts: the form card with its fields and button, the brand, the dark
// introduction panel of the wide layout.

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVariantAnimation;

namespace veskar::app {

/// One labelled input with its error line below.
class LoginTextField : public QWidget
{
    Q_OBJECT
public:
    LoginTextField(const QString& label, bool obscured, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QLineEdit* input() const { return m_input; }
    QString text() const;
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const;

private:
    QLineEdit* m_input = nullptr;
    QLabel* m_error = nullptr;
};

/// The submit button: "Zaloguj się", a spinner with "Logowanie...", or "Sukces!" on green.
class AnimatedLoginButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Look { Default, Loading, Success };

    explicit AnimatedLoginButton(QWidget* parent = nullptr);
    Look look() const { return m_look; }
    void setLook(Look look);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintLook(QPainter& painter, Look look, double opacity);

    Look m_look = Look::Default;
    Look m_previous = Look::Default;
    double m_fade = 1; // 0 shows the previous look, 1 the current one
    double m_lift = 0; // pixels the default look rises while hovered
    int m_spin = 0;
    QVariantAnimation* m_crossFade = nullptr;
    QVariantAnimation* m_hover = nullptr;
    QVariantAnimation* m_spinner = nullptr;
};

/// The application's mark: a tilted rounded square with a bar and a dot.
class BrandMark : public QWidget
{
    Q_OBJECT
public:
    explicit BrandMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The mark and the display name.
class LoginBrand : public QWidget
{
    Q_OBJECT
public:
    LoginBrand(const QString& appName, QColor textColor, QWidget* parent = nullptr);
};

/// The dark panel of the wide layout.
class LoginIntro : public QWidget
{
    Q_OBJECT
public:
    explicit LoginIntro(const QString& appName, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The form: title, e-mail and password, remember-me, the button and the footer.
class LoginCard : public QFrame
{
    Q_OBJECT
public:
    explicit LoginCard(QWidget* parent = nullptr);

    LoginTextField* emailField() const { return m_email; }
    LoginTextField* passwordField() const { return m_password; }
    QPushButton* visibilityToggle() const { return m_visibility; }
    QCheckBox* rememberMeBox() const { return m_rememberMe; }
    QWidget* rememberMeRow() const { return m_rememberRow; }
    AnimatedLoginButton* button() const { return m_button; }

    void setPasswordVisible(bool visible);
    void setRememberMe(bool remember);

signals:
    void passwordVisibilityToggled();
    void rememberMeToggled();
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LoginTextField* m_email = nullptr;
    LoginTextField* m_password = nullptr;
    QPushButton* m_visibility = nullptr;
    QCheckBox* m_rememberMe = nullptr;
    QWidget* m_rememberRow = nullptr;
    AnimatedLoginButton* m_button = nullptr;
};

} // namespace veskar::app
