#pragma once

// The parts of the printing screen: step badges, the template list panel, the controls bar with its
// printer control, copies stepper and print button, the batch card and the success overlay.

#include "features/printing/application/PrintingState.h"
#include "shared/templates/application/TemplateList.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace plenko {
class MarkupText;
}

namespace veskar::printing {

using theme::FlowLayout;
using theme::Spinner;

/// A label that never reads its text as markup, in one of the theme's text styles.
QLabel* plainLabel(const QString& text, theme::TextRole role, QWidget* parent);
/// A flat footer button with an optional glyph.
QToolButton* footerButton(const QString& text, const QString& glyph, QWidget* parent);
/// Enables or disables `widget`; a disabled one is drawn at `disabledOpacity`.
void setEnabledFaded(QWidget* widget, bool enabled, double disabledOpacity = 0.45);

/// A step's number in blue while open, a green check once done.
class PrintStepBadge : public QWidget
{
    Q_OBJECT
public:
    explicit PrintStepBadge(int step, QWidget* parent = nullptr);
    void setDone(bool done);
    bool isDone() const { return m_done; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_step;
    bool m_done = false;
    double m_progress = 0; // 0 open, 1 done
    QVariantAnimation* m_animation;
};

/// A short uid in a monospace badge.
class UidBadge : public QLabel
{
    Q_OBJECT
public:
    explicit UidBadge(const QString& shortUid, QWidget* parent = nullptr);
};

class TemplateCard : public QFrame
{
    Q_OBJECT
public:
    TemplateCard(const templates::TemplateBaseInfo& info, QWidget* parent = nullptr);
    const QString& shortUid() const { return m_shortUid; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }

signals:
    void clicked(const QString& shortUid);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QString m_shortUid;
    bool m_selected = false;
    bool m_hovered = false;
};

class TemplateListPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TemplateListPanel(QWidget* parent = nullptr);
    void render(const di::AsyncValue<QList<templates::TemplateBaseInfo>>& list, bool busy,
                const std::optional<QString>& selected);
    QLineEdit* searchField() const { return m_search; }
    QList<TemplateCard*> cards() const { return m_cards; }

signals:
    void templateClicked(const QString& shortUid);
    void retryClicked();

private:
    void rebuild();

    PrintStepBadge* m_badge;
    QLineEdit* m_search;
    QStackedWidget* m_body;
    QWidget* m_spinnerPage;
    QWidget* m_failure;
    QLabel* m_failureMessage;
    QWidget* m_cardsHolder;
    QVBoxLayout* m_cardsLayout;
    QLabel* m_emptyHint;
    QList<TemplateCard*> m_cards;
    QList<templates::TemplateBaseInfo> m_shownSource;
    di::AsyncValue<QList<templates::TemplateBaseInfo>> m_list =
        di::AsyncValue<QList<templates::TemplateBaseInfo>>::loading();
    bool m_busy = false;
    std::optional<QString> m_selected;
};

/// A step badge and its label above a control.
class CtrlGroup : public QWidget
{
    Q_OBJECT
public:
    CtrlGroup(int step, const QString& label, QWidget* control, QWidget* parent = nullptr);
    PrintStepBadge* badge() const { return m_badge; }

private:
    PrintStepBadge* m_badge;
};

class RefreshButton : public QToolButton
{
    Q_OBJECT
public:
    explicit RefreshButton(QWidget* parent = nullptr);
    /// Turning without end while the list loads; the turn in progress completes once it has arrived.
    void update(bool loading);
    bool isTurning() const;

signals:
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_turn;
    double m_angle = 0;
};

class PrinterControl : public QWidget
{
    Q_OBJECT
public:
    explicit PrinterControl(QWidget* parent = nullptr);
    void render(const PrintingState& state);
    QComboBox* comboBox() const { return m_combo; }
    RefreshButton* refreshButton() const { return m_refresh; }

signals:
    void printerChosen(const QString& url);
    void refreshRequested();

private:
    QComboBox* m_combo;
    RefreshButton* m_refresh;
    QList<PrinterPtr> m_shown;
    bool m_rendering = false;
};

class CopiesStepper : public QFrame
{
    Q_OBJECT
public:
    explicit CopiesStepper(QWidget* parent = nullptr);
    void render(int copies, bool busy);
    QLineEdit* field() const { return m_field; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }

signals:
    void copiesTyped(int copies);
    void decreaseRequested();
    void increaseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void writeField();
    void restoreIfEmpty();

    QToolButton* m_minus;
    QLineEdit* m_field;
    QToolButton* m_plus;
    int m_copies = 0;
};

/// "Drukuj" and its running and resume texts.
QString printButtonText(const PrintingState& state);

class PrintBatchStatus : public QFrame
{
    Q_OBJECT
public:
    explicit PrintBatchStatus(QWidget* parent = nullptr);
    void render(const PrintingState& state);
    QLabel* countLine() const { return m_count; }
    QPushButton* finishButton() const { return m_finish; }

signals:
    void finishRequested();

private:
    QLabel* m_count;
    QPushButton* m_finish;
};

/// The confirmation after a complete run: modal, closes itself after its duration.
class SuccessOverlay : public QDialog
{
    Q_OBJECT
public:
    SuccessOverlay(const QString& message, int durationMs, QWidget* parent);
    /// Opens an overlay over `parent`'s window; it deletes itself once closed.
    static SuccessOverlay* show(QWidget* parent, const QString& message, int durationMs);
    double remaining() const { return m_remaining; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_card;
    double m_remaining = 1.0;
};

} // namespace veskar::printing
