#pragma once

#include "core/Result.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace veskar::di {
template<typename T>
class AsyncNotifier;
}

namespace veskar::app {

class LoginCard;
class LoginIntro;
class LoginBrand;

/// What the login page calls; each is looked up when the page is built.
struct LoginServices
{
    QString appName;
    std::function<QCoro::Task<Result<>>(const QString& email, const QString& password)> signIn;
    std::function<QCoro::Task<Result<>>(bool remember)> setRememberMe;
    std::function<void(const AppErrorPtr&)> showError;
    /// The installed version as it arrives; null: no version label.
    std::shared_ptr<di::AsyncNotifier<QString>> version;
    /// Keeps the page's watches alive for as long as it is shown.
    std::shared_ptr<void> watches;
    /// Opens the start page; the page's router when left empty.
    std::function<void()> goToSearch;
    /// Waits on the event loop unless a test gives its own clock.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
};

/// The sign-in page: e-mail and password, remember-me, a short success state, then the start page.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWideLayoutWidth = 1050;
    static constexpr std::chrono::milliseconds kSuccessPause{1500};

    explicit LoginPage(LoginServices services, QWidget* parent = nullptr);
    ~LoginPage() override;

    LoginCard* card() const { return m_card; }
    bool isLoading() const { return m_isLoading; }
    bool isSuccess() const { return m_isSuccess; }
    bool rememberMe() const { return m_rememberMe; }
    bool isPasswordVisible() const { return m_isPasswordVisible; }
    bool isWideLayout() const;
    /// "Wersja 8.0.5" once the version is known; empty before and on failure.
    QString versionText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void submit();
    QCoro::Task<> handleLogin();
    QCoro::Task<> handleLoginSuccess();
    void render();
    void updateLayout();
    void renderVersion();

    LoginServices m_services;
    bool m_isLoading = false;
    bool m_isSuccess = false;
    bool m_isPasswordVisible = false;
    bool m_rememberMe = false;
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);

    LoginIntro* m_intro = nullptr;
    LoginBrand* m_brand = nullptr;
    LoginCard* m_card = nullptr;
    QWidget* m_cardHolder = nullptr;
    QLabel* m_version = nullptr;
    QVariantAnimation* m_entrance = nullptr;
    bool m_entered = false;
};

} // namespace veskar::app
