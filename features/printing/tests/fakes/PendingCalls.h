/*
 * Keeps repository calls open until the test answers them, so a test can look at the state between
 * a request and its reply. The repositories record their arguments where a test needs them, then
 * wait in PendingCalls, a first-in, first-out queue. A test lets the call arrive, answers it with
 * settle(), then runs drainEvents() so that the waiting code can go on.
 */
#pragma once

// Fakes whose every reply waits for the test: each call is queued and answered with settle().

#include "core/Result.h"
#include "features/printing/application/PrintingPorts.h"
#include "shared/templates/application/TemplateRepositories.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>
#include <optional>

namespace veskar::printing::testing {

// T is the success type of the reply; void works too, as for print jobs.
template<typename T>
class PendingCalls
{
public:
    // Shared by the queue and the suspended next(), so it survives being taken off the queue in
    // settle().
    struct Call
    {
        QPromise<void> gate;
        std::optional<Result<T>> reply;
    };

    QCoro::Task<Result<T>> next()
    {
        auto call = std::make_shared<Call>();
        call->gate.start();
        // QCoro tasks start running at once, so the call is already queued and counted when next()
        // hands its task back.
        m_calls.push_back(call);
        ++m_total;
        auto future = call->gate.future();
        co_await future;
        if (!call->reply) // the test ended without answering: the promise was dropped
            co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("not answered")));
        co_return Result<T>(*call->reply);
    }

    // Drops with each settle(), while total() only grows: after three calls and one answer they
    // give 2 and 3.
    int waiting() const { return static_cast<int>(m_calls.size()); }
    int total() const { return m_total; }
    /// Answers the oldest waiting call.
    void settle(Result<T> reply)
    {
        // A call must have been made before it can be answered; drain events first if the code
        // under test reaches it through queued work.
        Q_ASSERT(!m_calls.empty());
        auto call = m_calls.front();
        m_calls.pop_front();
        // The reply is stored before the gate opens, because the resumed next() reads it and would
        // otherwise report "not answered".
        call->reply = std::move(reply);
        call->gate.finish();
    }

private:
    std::deque<std::shared_ptr<Call>> m_calls;
    int m_total = 0;
};

/// Lets queued resumptions and future watchers run.
inline void drainEvents()
{
    // One resumption can post the next, so a single pass may stop halfway through a chain. The
    // number of rounds is fixed, and none of them waits for events still to come.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

class PendingTemplateInfos : public templates::TemplateBaseInfoRepository
{
public:
    PendingCalls<QList<templates::TemplateBaseInfo>> calls;
    QCoro::Task<Result<QList<templates::TemplateBaseInfo>>> fetchAll() override
    {
        auto waiting = calls.next();
        co_return co_await waiting;
    }
};

class PendingPdfRepository : public TemplateRepository
{
public:
    PendingCalls<QByteArray> calls;
    QList<QString> asked;
    QCoro::Task<Result<QByteArray>> fetchPdf(QString shortUid) override
    {
        asked.append(shortUid);
        auto waiting = calls.next();
        co_return co_await waiting;
    }
};

class PendingBatchRepository : public PrintBatchRepository
{
public:
    struct Request
    {
        QString uid;
        int copies;
        QString templateShortUid;
    };
    PendingCalls<PrintBatch> calls;
    QList<Request> requests;
    QCoro::Task<Result<PrintBatch>> fetchOrCreate(QString batchUid, int copies, QString templateShortUid) override
    {
        // Recorded before the wait, so a test can check the arguments while the reply is still
        // open.
        requests.append({batchUid, copies, templateShortUid});
        auto waiting = calls.next();
        co_return co_await waiting;
    }
};

/// Printers answered by the test; every job waits for the test too.
class PendingPrintingRepository : public PrintingRepository
{
public:
    // Two queues, so a printer listing and a job can be answered in either order.
    PendingCalls<QList<PrinterInfo>> listCalls;
    PendingCalls<void> jobCalls;
    struct Job
    {
        int copies;
        QByteArray pdf;
        QString printer;
    };
    // One entry per printDocument() call, whatever its number of copies.
    QList<Job> jobs;

    QCoro::Task<Result<QList<PrinterInfo>>> listPrinters() override
    {
        auto waiting = listCalls.next();
        co_return co_await waiting;
    }
    QCoro::Task<Result<void>> printDocument(int copies, QByteArray pdf, PrinterInfo printer) override
    {
        jobs.append({copies, pdf, printer.url});
        auto waiting = jobCalls.next();
        co_return co_await waiting;
    }
};

} // namespace veskar::printing::testing
