#pragma once

// The full-screen preview of one published template's PDF, one page at a time.

#include "core/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QStackedLayout;

namespace veskar::di {
class Container;
}

namespace veskar::search {

struct TemplatePreviewServices
{
    std::function<QCoro::Task<Result<QByteArray>>(QString templateUid)> getFile;
    /// Pops this page when one lies below it.
    std::function<void(QWidget* from)> pop;
};

TemplatePreviewServices templatePreviewServices(di::Container& container);

class TemplatePreviewPage : public QWidget
{
    Q_OBJECT
public:
    TemplatePreviewPage(QString templateUid, QString title, TemplatePreviewServices services,
                        QWidget* parent = nullptr);
    ~TemplatePreviewPage() override;

    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_error; }
    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    bool pageBarShown() const;
    QString pageBarText() const;
    QPdfView* viewer() const { return m_view; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }

    /// Loads the PDF of another template, releasing the current document first.
    void setTemplateUid(const QString& templateUid);

signals:
    /// Loading ended, with the document or an error text.
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> loadPdf(QPointer<TemplatePreviewPage> self, quint64 generation, QString templateUid,
                                 std::function<QCoro::Task<Result<QByteArray>>(QString)> getFile);
    void releaseDocument();
    void openBytes(const QByteArray& bytes);
    void finish(const QString& error);
    void updateView();
    void turnPage(int delta);

    QString m_templateUid;
    TemplatePreviewServices m_services;
    bool m_started = false;
    quint64 m_generation = 0;
    // The document reads from the buffer while it lives: no copy of the PDF touches the disk.
    std::unique_ptr<QBuffer> m_buffer;
    QPdfDocument* m_document = nullptr;
    int m_currentPage = 1;
    int m_pageCount = 0;
    QString m_error;
    bool m_loading = true;

    QStackedLayout* m_body = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_spinner = nullptr;
    QPdfView* m_view = nullptr;
    QWidget* m_pageBar = nullptr;
    QLabel* m_pageText = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace veskar::search
