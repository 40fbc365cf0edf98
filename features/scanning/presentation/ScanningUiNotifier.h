#pragma once

// The scanning screen's state holder: sessions from a scanner or picked files, the live scans of the
// analysis manager merged by id, the view shown, queued session errors and single-mark corrections.
// Kept for the whole run, so a session goes on while the user is elsewhere.

#include "features/scanning/presentation/ScanningUiState.h"

#include <veskar/di/AsyncNotifier.h>
#include <veskar/di/Container.h>

#include <QObject>
#include <QPointer>

#include <functional>

#include <memory>

namespace veskar::scanning {

class FileAnalysisManager;

class ScanningUiNotifier : public QObject
{
    Q_OBJECT
public:
    /// The time source of the session's start and end; tests replace it.
    static std::function<QDateTime()> clock;

    explicit ScanningUiNotifier(di::Reader reader, QObject* parent = nullptr);
    ~ScanningUiNotifier() override;

    const ScanningUiState& state() const { return m_state; }

    void selectScanner(std::optional<ScannerItem> scanner);
    void selectJos(std::optional<JosItem> jos);
    void selectCompletionDate(QDateTime date);
    void clearCompletionDate();
    QCoro::Task<> startScanning();
    QCoro::Task<> startLocalFileImport(bool fromFolder = false);
    void finishSession();
    void showScanList(ScanCategory category, ViewMode returnTo = ViewMode::mainContentMode);
    void goBackFromList();
    void setActiveCategory(ScanCategory category);
    void addProminentError(const QString& text);
    void removeLastProminentError();
    /// The updated scan, or null when nothing was changed.
    QCoro::Task<ScanPtr> toggleAnswerMark(QString scanId, QString answerUid);
    QCoro::Task<ScanPtr> restoreAnswerMark(QString scanId, QString answerUid);

    /// Another account signed in (or none is): everything of the previous one goes, and late updates
    /// of its running session are dropped.
    void resetForUser(const QString& userId);

signals:
    void changed();
    /// Emitted by resetForUser before the state is replaced; open viewers close.
    void userChanged();

private:
    void setState(ScanningUiState next);
    void subscribeToScans();
    void onScanUpdate(const ScanPtr& scan);
    std::optional<JosItem> effectiveJos() const;
    QCoro::Task<std::optional<QString>> resolveJosShortUid(JosItem item);
    QCoro::Task<ScanPtr> saveAnswerMark(QString scanId, QString answerUid, bool restoring);
    void listenToUser();
    /// Set when the holder goes or the user changes: a coroutine that finds it set touches nothing.
    std::shared_ptr<bool> epochToken() const { return m_epoch; }

    di::Reader m_reader;
    ScanningUiState m_state;
    std::shared_ptr<bool> m_epoch = std::make_shared<bool>(true);
    bool m_acceptUpdates = true;
    QString m_userId;
    QList<QMetaObject::Connection> m_connections;
    QList<QPointer<FileAnalysisManager>> m_managers;
};

/// Lists the scanner data sources; `refresh` lists again and keeps the last list meanwhile.
class ScannerListNotifier : public di::AsyncNotifier<QList<ScannerItem>>
{
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QList<ScannerItem>>()>;
    ScannerListNotifier(Fetch fetch, std::function<void(std::exception_ptr)> reportFailure);
    void refresh();

private:
    Fetch m_fetch;
};

using JosItemsNotifier = di::AsyncNotifier<QList<JosItem>>;
using JosOptionsNotifier = di::AsyncNotifier<JosOptions>;

extern const di::Provider<ScanningUiNotifier> scanningUiProvider;
extern const di::Provider<ScannerListNotifier> scannersProvider;
extern const di::Provider<JosItemsNotifier> josItemsProvider;
extern const di::Provider<JosOptionsNotifier> scanJosOptionsProvider;

} // namespace veskar::scanning
